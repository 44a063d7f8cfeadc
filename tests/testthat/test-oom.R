# Out of memory: allocations that cannot be met fail fast with the documented R error,
# leave nothing behind, and the R session goes on working. The large cases run in child
# processes whose address space is capped (client/oom_probe.c), so that nothing granted
# by overcommit can eat the machine. Under the sanitizer build (LEXILOOM_SANITIZER=1) the
# cases that need a failed operator new are skipped: the sanitizer runtime aborts there
# instead of throwing std::bad_alloc, and its shadow memory does not fit under a cap.

# Runs `code` in a child R with the OOM client loaded as `oom` and the helpers `vm()`
# (address space in use), `cap(bytes)` (cap it at what is in use plus bytes) and `msg()`
# (the error message of an expression, or "no error"); returns what the child printed.
oom_child <- function(code) {
  dll <- load_client("oom_probe")
  path <- getLoadedDLLs()[[dll]][["path"]]
  out <- run_child_r(c(
    "suppressPackageStartupMessages(library(lexiloom))",
    sprintf("oom <- dyn.load(%s)[['name']]", paste(deparse(path), collapse = "")),
    "vm <- function() .Call('harden_vm_size', PACKAGE = oom)",
    "cap <- function(bytes) invisible(.Call('harden_cap_address_space', bytes, PACKAGE = oom))",
    "msg <- function(expr) tryCatch({ expr; 'no error' }, error = function(e) conditionMessage(e))",
    "say <- function(...) cat(..., '\\n', sep = '')",
    code
  ))
  # The sanitizer runtime notes every malloc it refuses on stderr.
  out[!grepl("^==[0-9]+==WARNING: AddressSanitizer failed to allocate", out)]
}

skip_under_sanitizer <- function() {
  skip_if(Sys.getenv("LEXILOOM_SANITIZER") == "1",
          "the sanitizer runtime aborts on a failed operator new instead of throwing")
}

test_that("a record table above the maximum is refused before anything is allocated", {
  expect_error(native_charvec_alloc(2^52 + 1),
               "lexiloom charvec_alloc: charvec record table capacity exceeds maximum",
               fixed = TRUE)
  expect_identical(charvec_alloc(3)[[3]], NA_character_)
})

test_that("charvec tables that cannot be allocated fail with std::bad_alloc and free what they took", {
  skip_under_sanitizer()
  out <- oom_child(c(
    # The maximum, 2^52 records, asks for about 58 PB: the first array already fails.
    "say('max: ', msg(charvec_alloc(2^52)))",
    "before <- vm()",
    # 2^27 views (1.6 GiB of input arrays, mapped before the cap) need a 1.6 GiB table:
    # its 1 GiB pointer array fits under the cap of 1.25 GiB more, its length array not.
    "say('from_views: ', msg(.Call('harden_from_views_zero', 2^27, 1.25 * 2^30, PACKAGE = oom)))",
    "cap(1.25 * 2^30)",
    "say('partial: ', msg(charvec_alloc(2^27)))",
    "say('grown: ', (vm() - before) < 64 * 2^20)",
    # What was freed can be taken again: 2^26 records need 832 MiB.
    "x <- charvec_alloc(2^26)",
    "say('again: ', length(x), ' ', x[[2^26]])",
    "rm(x); invisible(gc())",
    "say('working: ', as_charvec(c('still', 'working'))[[2]])"
  ))
  expect_identical(out, c(
    "max: lexiloom charvec_alloc: std::bad_alloc",
    "from_views: lexiloom charvec from views: std::bad_alloc",
    "partial: lexiloom charvec_alloc: std::bad_alloc",
    "grown: TRUE",
    "again: 67108864 NA",
    "working: working"
  ))
})

test_that("charpack payloads too large to allocate fail with R's error and leave the placeholder unfilled", {
  sanitizer <- Sys.getenv("LEXILOOM_SANITIZER") == "1"
  out <- oom_child(c(
    "x <- charpack_placeholder()",
    # 16,384 views of 2^31 - 1 bytes each ask for a payload of about 32 TiB; all point at
    # one read-only mapping, so the views themselves cost nothing.
    sprintf(paste("huge <- function(slices, n) .Call('harden_fill_huge', x, slices, n,",
                  ".Machine$integer.max, %s, PACKAGE = oom)"), if (sanitizer) "0" else "2^30"),
    "say('views: ', msg(huge(FALSE, 16384)))",
    "say('slices: ', msg(huge(TRUE, 16384)))",
    # 2^21 + 1 such views pass the largest raw vector.
    "say('limit: ', msg(huge(FALSE, 2^21 + 1)))",
    "say('na: ', msg(charpack_fill_na(x, 2^52)))",
    "say('state: ', lexiloom:::charpack_state(x))",
    "charpack_fill(x, c('filled', 'after all'))",
    "say('filled: ', lexiloom:::charpack_state(x), ' ', x[[2]])"
  ))
  expect_identical(out, c(
    "views: cannot allocate vector of size 32768.0 Gb",
    "slices: cannot allocate vector of size 32768.0 Gb",
    "limit: lexiloom charpack fill_views: vector exceeds the maximum raw vector size",
    "na: cannot allocate vector of size 33554432.0 Gb",
    "state: unfilled",
    "filled: filled after all"
  ))
})
