# Sourced before `R CMD check --as-cran` here and in the chroot of the current R: turns off
# the checks that need the network, which these machines do not have beyond the package
# registries (CRAN's incoming feasibility and URL checks, and the file time stamps and
# system clock compared with a time server).
export _R_CHECK_CRAN_INCOMING_=false
export _R_CHECK_CRAN_INCOMING_REMOTE_=false
export _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false
export _R_CHECK_SYSTEM_CLOCK_=false
# The installed size: R's default flags compile with -g, and the shared library's debug
# information is about 4 MB of its 4.6 (the code itself about 200 KB), past the 5 MB at
# which the check notes the size.
export _R_CHECK_PKG_SIZES_THRESHOLD_=10
