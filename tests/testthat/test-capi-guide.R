# The setting-up section of the client guide is a complete package: its code blocks
# tagged `file=<path>` are written out as they stand, installed and run, so the guide
# cannot drift from what works.

guide_path <- function() {
  src <- package_src_dir()
  if (is.null(src)) return(NULL)
  path <- file.path(dirname(src), "vignettes", "client-guide.Rmd")
  if (file.exists(path)) path else NULL
}

# The blocks of a Markdown text whose opening fence carries `file=<path>`, by path.
tagged_blocks <- function(lines) {
  opens <- grep("^```[A-Za-z0-9]* +file=", lines)
  closes <- grep("^```\\s*$", lines)
  blocks <- list()
  for (o in opens) {
    close <- closes[closes > o][1]
    path <- sub("^```[A-Za-z0-9]* +file=(\\S+).*$", "\\1", lines[o])
    blocks[[path]] <- lines[seq_len(close - o - 1) + o]
  }
  blocks
}

write_package <- function(blocks, dir) {
  for (path in names(blocks)) {
    dir.create(dirname(file.path(dir, path)), showWarnings = FALSE, recursive = TRUE)
    writeLines(blocks[[path]], file.path(dir, path))
  }
  dir
}

guide_package <- local({
  built <- NULL
  function() {
    if (!is.null(built)) return(built)
    guide <- guide_path()
    skip_if(is.null(guide), "the guide is not beside the tests")
    blocks <- tagged_blocks(readLines(guide, encoding = "UTF-8"))
    expect_setequal(names(blocks), c("DESCRIPTION", "NAMESPACE", "R/hello.R", "src/hello.c"))
    pkg <- write_package(blocks, file.path(tempfile("guide-"), "hellolexi"))
    # The same package with the NAMESPACE import forgotten.
    forgot <- file.path(tempfile("guide-"), "hellolexi")
    dir.create(dirname(forgot))
    file.copy(pkg, dirname(forgot), recursive = TRUE)
    ns <- readLines(file.path(forgot, "NAMESPACE"))
    writeLines(ns[!grepl("^import", ns)], file.path(forgot, "NAMESPACE"))
    built <<- list(blocks = blocks, lib = install_client_package(pkg),
                   forgot_lib = install_client_package(forgot))
    built
  }
})

lexiloom_lib <- function() dirname(system.file(package = "lexiloom"))

test_that("the guide's package installs and runs on the first try, import or not", {
  g <- guide_package()
  code <- c("x <- hellolexi::hello()",
            "cat(lexiloom::is_charvec(x), identical(x[1:2], c('hello', NA)), '\\n')")
  for (lib in c(g$lib, g$forgot_lib)) {
    out <- run_in_child(c("stopifnot(!'lexiloom' %in% loadedNamespaces())", code),
                        c(lib, lexiloom_lib()))
    expect_identical(tail(out, 1), "TRUE TRUE ")
  }
  # The version the guide asks for is the one the header declares.
  desc <- read.dcf(textConnection(g$blocks$DESCRIPTION))
  expect_match(desc[, "Imports"], "lexiloom (>= 0.2.0)", fixed = TRUE)
})

test_that("without lexiloom installed, the header's binding gives R's own clear error", {
  g <- guide_package()
  # The package that forgot the import loads, and its .onLoad's first lexiloom call fails.
  out <- run_in_child("hellolexi::hello()", g$forgot_lib)
  expect_match(paste(out, collapse = "\n"), "there is no package called .lexiloom.")
})

test_that("the header's version macros match the package version", {
  include <- system.file("include", "lexiloom.h", package = "lexiloom")
  h <- readLines(include)
  part <- function(name) {
    as.integer(sub(".* ", "", grep(paste0("^#define LEXILOOM_VERSION_", name, " "), h,
                                   value = TRUE)))
  }
  v <- unclass(packageVersion("lexiloom"))[[1]]
  expect_identical(c(part("MAJOR"), part("MINOR"), part("PATCH")), as.integer(v))
})
