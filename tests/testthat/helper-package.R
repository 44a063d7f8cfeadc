# Client packages built from source at test time: installed into a temporary library with
# R CMD INSTALL, as a package author would, and used from child R processes.

# Installs the package in `pkg_dir` into `lib_dir` (created when missing) with warnings
# turned on; fails the test with the installer's output when it fails or the compiler
# warns. Returns lib_dir.
install_client_package <- function(pkg_dir, lib_dir = tempfile("clientlib-"),
                                   flags = "-O2 -Wall -Wextra -pedantic") {
  dir.create(lib_dir, showWarnings = FALSE, recursive = TRUE)
  makevars <- tempfile("Makevars-")
  writeLines(c(paste("CFLAGS =", flags), paste("CXXFLAGS =", flags),
               paste("CXX17FLAGS =", flags)), makevars)
  out <- withr::with_envvar(
    c(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep), R_MAKEVARS_USER = makevars),
    system2(file.path(R.home("bin"), "R"),
            c("CMD", "INSTALL", "--no-test-load", paste0("--library=", shQuote(lib_dir)),
              shQuote(pkg_dir)),
            stdout = TRUE, stderr = TRUE))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) {
    stop("installing ", basename(pkg_dir), " failed:\n", paste(out, collapse = "\n"))
  }
  expect_identical(compiler_warnings(out), character(0))
  lib_dir
}

# The compiler's warnings in an installer's output. make's own notes are left out: a parent
# make's MAKEFLAGS (a developer's -j) makes R's inner make say "warning: jobserver
# unavailable", which says nothing about the code.
compiler_warnings <- function(out) {
  out <- grep("warning:", out, value = TRUE)
  out[!grepl("^g?make(\\[[0-9]+\\])?: ", out)]
}

# Runs `code` in a child Rscript whose library paths are `libs` (plus R's own library) and
# returns what it printed, stdout and stderr together.
run_in_child <- function(code, libs) {
  script <- tempfile(fileext = ".R")
  writeLines(c(sprintf(".libPaths(%s)", deparse1(libs)), code), script)
  suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                           stdout = TRUE, stderr = TRUE))
}
