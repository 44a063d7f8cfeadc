# The public header compiles cleanly for client packages in every language mode we promise.

# The compiler R builds packages with, without R's own -std choice.
r_compiler <- function(var) {
  words <- strsplit(system2(file.path(R.home("bin"), "R"), c("CMD", "config", var),
                            stdout = TRUE), "\\s+")[[1]]
  paste(words[nzchar(words) & !startsWith(words, "-std=")], collapse = " ")
}

# Compiles `src` with the given compiler and flags; returns NULL on success, else the output.
compile_only <- function(compiler, flags, src) {
  out <- suppressWarnings(system(paste(compiler, paste(flags, collapse = " "), "-c",
                                       shQuote(src), "-o", shQuote(tempfile(fileext = ".o")),
                                       "2>&1"), intern = TRUE))
  status <- attr(out, "status")
  if (is.null(status) || status == 0) NULL else paste(out, collapse = "\n")
}

test_that("lexiloom.h compiles as C99, C11 and C++11 to C++20 with no warning", {
  include <- system.file("include", package = "lexiloom")
  skip_if(!file.exists(file.path(include, "lexiloom.h")), "the header is not installed")
  src <- tempfile(fileext = ".c")
  file.copy(test_path("client", "capi_header_use.c"), src)
  src_cpp <- sub("\\.c$", ".cpp", src)
  file.copy(src, src_cpp)
  # R's own headers come in as system headers, whose warnings the compiler does not report:
  # R 4.6's R_ext/Boolean.h and R_ext/Complex.h use forms that -std=c99/c11 -pedantic
  # rejects. lexiloom.h itself stays an ordinary include, so any warning from it fails.
  common <- c("-Wall", "-Wextra", "-pedantic", "-Werror",
              paste("-isystem", shQuote(R.home("include"))), paste0("-I", shQuote(include)))
  cc <- r_compiler("CC")
  cxx <- r_compiler("CXX")
  variants <- list(
    list(cc, "-std=c99", src), list(cc, "-std=c11", src),
    list(cxx, "-std=c++11", src_cpp), list(cxx, "-std=c++14", src_cpp),
    list(cxx, "-std=c++17", src_cpp), list(cxx, "-std=c++20", src_cpp),
    # C++ clients often hide R's unprefixed names.
    list(cxx, c("-std=c++17", "-DR_NO_REMAP"), src_cpp)
  )
  # The same flags still fail on a warning from a header included like lexiloom.h.
  probe_dir <- tempfile("probe-include-")
  dir.create(probe_dir)
  writeLines(c("#include <Rinternals.h>", "int lexiloom_probe_value;;"),
             file.path(probe_dir, "probe.h"))
  probe <- tempfile(fileext = ".c")
  writeLines("#include <probe.h>", probe)
  probe_out <- compile_only(r_compiler("CC"),
                            c("-std=c99", common, paste0("-I", shQuote(probe_dir))), probe)
  expect_match(paste(probe_out, ""), "probe.h", fixed = TRUE)
  empty <- tempfile(fileext = ".cpp")
  writeLines("int lexiloom_probe;", empty)
  for (v in variants) {
    label <- paste(v[[2]], collapse = " ")
    # A compiler that does not know the language mode at all is not our failure.
    if (label == "-std=c++20" && !is.null(compile_only(v[[1]], v[[2]], empty))) next
    expect_null(compile_only(v[[1]], c(v[[2]], common), v[[3]]), label = label)
  }
})
