# Sourced before `R CMD check --as-cran` here and in the chroot of the current R: turns off
# the checks that need the network, which these machines do not have beyond the package
# registries (CRAN's incoming feasibility and URL checks, and the file time stamps and
# system clock compared with a time server).
export _R_CHECK_CRAN_INCOMING_=false
export _R_CHECK_CRAN_INCOMING_REMOTE_=false
export _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false
export _R_CHECK_SYSTEM_CLOCK_=false
