# Developer commands. `make demo` and `make test` do all set-up on a fresh machine.
R ?= R
RSCRIPT ?= Rscript
LIB := $(CURDIR)/.lib
export R_LIBS := $(LIB)

.PHONY: demo test install check tests valgrind clean bench

# Install the package into a private library and show what it is for.
demo: install
	$(RSCRIPT) tools/demo.R

# R CMD check (without re-running the tests), then the test suite; the last line is
# "N passed, M failed".
test:
	bash tools/test.sh

install:
	bash tools/setup.sh
	mkdir -p $(LIB)
	bash tools/dev-install.sh make >/dev/null
	rm -rf $(LIB)/lexiloom && cp -r /tmp/lexiloom-make/lib/lexiloom $(LIB)/

tests: install
	$(RSCRIPT) tools/run-tests.R

check:
	bash tools/check.sh

# Benchmarks against base R (about 10 minutes on 2 cores); writes bench/RESULTS.md.
# Settings: BENCH_N, BENCH_RUNS, BENCH_CONSTRUCTION_NS, BENCH_WORKLOADS (see bench/lib.R).
bench: install
	$(RSCRIPT) bench/run.R

# The test suite inside R under valgrind; fails on an invalid memory access or a definitely
# lost block from lexiloom. Slow: select test files with FILTER (a regular expression),
# e.g. make valgrind FILTER='frame|store|charvec-object'.
FILTER ?=
valgrind: install
	bash tools/valgrind.sh "$(FILTER)"

clean:
	rm -rf $(LIB) .check lexiloom_*.tar.gz
	find src -name '*.o' -o -name '*.so' | xargs rm -f
