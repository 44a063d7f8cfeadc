# Developer commands. `make demo` and `make test` do all set-up on a fresh machine.
R ?= R
RSCRIPT ?= Rscript
LIB := $(CURDIR)/.lib
export R_LIBS := $(LIB)
# What tools/setup.sh installs before the package: demo (what the package and its
# vignettes need), test (also the packages only the tests use) or bench (also the peers).
SETUP ?= demo

.PHONY: demo test install check tests valgrind clean bench asan tsan fuzz gctorture test-current

# Install the package into a private library and show what it is for (under a minute).
demo: install
	$(RSCRIPT) tools/demo.R

# R CMD check --as-cran (without re-running the tests), then the test suite; the last line is
# "N passed, M failed".
test:
	bash tools/setup.sh test
	bash tools/test.sh

# The same check, tests included, with --as-cran on the current R release, in a Debian
# unstable chroot made once per machine (tools/r-current.sh; about three minutes the first
# time); the last line is "N passed, M failed".
test-current:
	bash tools/test-current.sh

install:
	bash tools/setup.sh $(SETUP)
	mkdir -p $(LIB)
	bash tools/dev-install.sh make-$(notdir $(CURDIR)) >/dev/null
	rm -rf $(LIB)/lexiloom && cp -r /tmp/lexiloom-make-$(notdir $(CURDIR))/lib/lexiloom $(LIB)/

tests: SETUP = test
tests: install
	$(RSCRIPT) tools/run-tests.R

check:
	bash tools/check.sh

# Benchmarks against base R (about 10 minutes on 2 cores); writes bench/RESULTS.md.
# Settings: BENCH_N, BENCH_RUNS, BENCH_CONSTRUCTION_NS, BENCH_WORKLOADS (see bench/lib.R).
bench: SETUP = bench
bench: install
	$(RSCRIPT) bench/run.R

# The test suite inside R under valgrind; fails on an invalid memory access or a definitely
# lost block from lexiloom. About 8 minutes for the whole suite; select test files with
# FILTER (a regular expression), e.g. make valgrind FILTER='frame|store|charvec-object'.
FILTER ?=
valgrind: SETUP = test
valgrind: install
	bash tools/valgrind.sh "$(FILTER)"

# The test suite against lexiloom built with AddressSanitizer and UndefinedBehaviorSanitizer
# (R itself unsanitized, the sanitizer runtime preloaded); fails on a test failure or any
# sanitizer report. FILTER selects test files as for valgrind. See tools/asan.sh.
asan:
	bash tools/setup.sh test
	bash tools/asan.sh test "$(FILTER)"

# The threaded test files (or FILTER) and the twins' differential tables on 2 and 3 threads
# against lexiloom built with ThreadSanitizer; fails on a test failure or a race report.
# See tools/tsan.sh.
tsan: SETUP = test
tsan: install
	bash tools/tsan.sh test "$(FILTER)"

# The long fuzz run of both serialized states, against the sanitizer build: FUZZ_INPUTS per
# format, FUZZ_JOBS batches at once. Failing inputs are kept in fuzz-failures/.
FUZZ_INPUTS ?= 1000000
FUZZ_JOBS ?= 1
fuzz:
	bash tools/setup.sh test
	bash tools/asan.sh build >/dev/null
	FUZZ_JOBS=$(FUZZ_JOBS) bash tools/asan.sh run $(RSCRIPT) tools/fuzz.R $(FUZZ_INPUTS)

# Both classes under gctorture(TRUE): create, read, materialize, subset, assign, serialize,
# fill and resolve on 1,100 strings, then fuzzed states. See tools/gctorture.R.
gctorture: SETUP = test
gctorture: install
	$(RSCRIPT) tools/gctorture.R

clean:
	rm -rf $(LIB) .check .check-current lexiloom_*.tar.gz
	find src -name '*.o' -o -name '*.so' | xargs rm -f
