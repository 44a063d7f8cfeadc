# The two guides are installed as vignettes, rendered in full (a missing Markdown renderer
# can leave a page that says only that it could not be built).

test_that("vignette() lists both guides, and their pages hold the guides' text", {
  skip_if_not_installed("knitr")
  skip_if_not_installed("markdown")
  listed <- vignette(package = "lexiloom")$results
  expect_setequal(listed[, "Item"], c("user-guide", "client-guide"))
  expect_setequal(listed[, "Title"],
                  c("lexiloom for R users (source, html)",
                    "Using lexiloom from your package's native code (source, html)"))
  page <- function(name) {
    paste(readLines(system.file("doc", paste0(name, ".html"), package = "lexiloom"),
                    encoding = "UTF-8"), collapse = "\n")
  }
  expect_match(page("user-guide"), "<th[^>]*>base R call</th>")
  expect_match(page("client-guide"), "Package: hellolexi", fixed = TRUE)
})
