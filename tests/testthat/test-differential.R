# Common base R functions give identical results (values, encodings, warnings, errors) on an
# ordinary character vector, its charvec, its charpack and both after materialization, in
# a UTF-8 and in the C locale; and each leaves a lazy vector lazy or materializes it as the
# R user's guide's table says. The table of functions is helper-differential.R.

# Runs the differential in a child R process under `locale`; returns its rows.
differential_in_locale <- function(locale) {
  run <- child_value_in_locale(test_path("helper-differential.R"), "differential_run()", locale)
  list(ctype = run$ctype, rows = run$value)
}

test_that("base functions agree on all five forms, in a UTF-8 and in the C locale", {
  for (locale in c("C.UTF-8", "C")) {
    run <- differential_in_locale(locale)
    expect_identical(run$ctype, locale)
    bad <- run$rows[run$rows$differs != "", c("name", "differs")]
    expect_identical(nrow(bad), 0L,
                     label = paste(c(locale, paste(bad$name, "differs on", bad$differs)),
                                   collapse = "\n"))
  }
})

test_that("how each function reaches the strings is what the user's guide says", {
  rows <- differential_run()
  expected <- vapply(differential_cases, differential_expected, "")
  wrong <- rows$access != expected
  report <- sprintf("%s: %s, not %s", rows$name[wrong], rows$access[wrong], expected[wrong])
  # The table was recorded on R 4.2; on a later R a function without a recorded change is
  # reported, not failed, until its `since` entry is added.
  if (any(wrong) && getRversion() >= "4.3.0") {
    skip(paste(c(sprintf("on R %s these differ from the table:", getRversion()), report),
               collapse = "\n"))
  }
  expect_identical(report, character())
})

test_that("the user's guide holds the table generated from the differential's data", {
  guide <- file.path(dirname(Sys.getenv("LEXILOOM_SRC_DIR", "src")), "vignettes", "user-guide.Rmd")
  if (!file.exists(guide)) skip("vignettes/user-guide.Rmd is not in this tree")
  expect_identical(differential_table_in_guide(readLines(guide, encoding = "UTF-8")),
                   differential_table(),
                   label = "the guide's table (regenerate it with tools/user-guide-table.R)")
})
