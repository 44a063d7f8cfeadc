# Test clients: small native libraries compiled at test time against the installed
# lexiloom header, the way a client package's code is built. Each file
# tests/testthat/client/<name>.c (or .cpp) becomes one shared library, built once per
# R session into a temporary folder and loaded with dyn.load().

client_cache <- new.env(parent = emptyenv())

# Compiles and loads client/<name>.c|.cpp; returns the DLL name to pass as PACKAGE.
# `extra_include` adds include folders (for example the package sources, for tests that
# need internal headers); `makevars` adds lines to the Makevars (e.g. "CXX_STD = CXX17").
load_client <- function(name, extra_include = character(), makevars = character()) {
  if (!is.null(client_cache[[name]])) return(client_cache[[name]])
  src_dir <- test_path("client")
  src <- list.files(src_dir, pattern = paste0("^", name, "\\.(c|cpp)$"), full.names = TRUE)
  if (length(src) != 1L) stop("no client source for ", name)
  skip_if(Sys.which("R") == "" && !file.exists(file.path(R.home("bin"), "R")),
          "R CMD SHLIB is not available")
  build <- file.path(tempdir(), paste0("lexiloom-client-", name))
  dir.create(build, showWarnings = FALSE, recursive = TRUE)
  file.copy(src, build, overwrite = TRUE)
  includes <- c(system.file("include", package = "lexiloom"), extra_include)
  flags <- paste(paste0("-I", shQuote(normalizePath(includes))), collapse = " ")
  extra_makevars <- makevars
  makevars <- file.path(build, "Makevars")
  writeLines(c(paste("PKG_CPPFLAGS =", flags),
               "PKG_CFLAGS = -Wall -Wextra -pedantic",
               "PKG_CXXFLAGS = -Wall -Wextra -pedantic",
               "PKG_LIBS = -lpthread", extra_makevars),
             makevars)
  so <- file.path(build, paste0(name, .Platform$dynlib.ext))
  out <- withr::with_dir(build, {
    withr::with_envvar(c(R_MAKEVARS_USER = makevars), system2(
      file.path(R.home("bin"), "R"),
      c("CMD", "SHLIB", "-o", shQuote(basename(so)), shQuote(basename(src))),
      stdout = TRUE, stderr = TRUE
    ))
  })
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) {
    stop("building test client ", name, " failed:\n", paste(out, collapse = "\n"))
  }
  dll <- dyn.load(so)
  client_cache[[name]] <- dll[["name"]]
  client_cache[[name]]
}

# Calls a client routine by name.
client_call <- function(client, fn, ...) {
  .Call(fn, ..., PACKAGE = client)
}

# The package sources (for tests that compile against internal headers); NULL when the
# tests run from an installed copy without the sources next to them.
package_src_dir <- function() {
  candidates <- c(test_path("..", "..", "src"), Sys.getenv("LEXILOOM_SRC_DIR"))
  for (d in candidates) {
    if (nzchar(d) && file.exists(file.path(d, "frame", "bridge.h"))) return(normalizePath(d))
  }
  NULL
}

# Runs R code in a child R process (for example under another locale) and returns what
# it printed. The child loads lexiloom from the same library paths.
run_child_r <- function(code, env = character()) {
  script <- tempfile(fileext = ".R")
  writeLines(c(sprintf(".libPaths(%s)", deparse1(.libPaths())), code), script)
  out <- withr::with_envvar(env, system2(file.path(R.home("bin"), "Rscript"), shQuote(script),
                                         stdout = TRUE, stderr = TRUE))
  out
}

# Sources the test helper file `helper` in a child R process under `locale`, runs the
# lines `setup`, and returns the value of `expr` (R code as text) with the child's
# LC_CTYPE as list(ctype =, value =).
child_value_in_locale <- function(helper, expr, locale, setup = character()) {
  out <- tempfile(fileext = ".rds")
  lines <- run_child_r(c(
    sprintf("source(%s)", deparse(normalizePath(helper))),
    setup,
    sprintf("saveRDS(list(ctype = Sys.getlocale(\"LC_CTYPE\"), value = %s), %s)", expr,
            deparse(out))
  ), env = c(LC_ALL = locale, LANG = locale))
  if (!file.exists(out)) stop("the child R process failed:\n", paste(lines, collapse = "\n"))
  readRDS(out)
}
