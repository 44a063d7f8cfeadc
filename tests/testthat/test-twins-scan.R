# The scanning twins (ll_is.na, ll_nzchar, ll_nchar, ll_startsWith, ll_endsWith, ll_grepl)
# against base R, over the inputs and forms of helper-twins.R, in a UTF-8 and in the C
# locale; then that they leave lazy vectors lazy and make no R string, and what they refuse.

# Runs `cases` (the name of a list in helper-twins.R) in a child R process under `locale`,
# with two threads; returns the rows of twins_run().
twins_in_locale <- function(locale, cases = "twins_scan_cases") {
  run <- child_value_in_locale(test_path("helper-twins.R"), sprintf("twins_run(%s)", cases),
                               locale, setup = "options(lexiloom.threads = 2L)")
  list(ctype = run$ctype, rows = run$value)
}

test_that("each scanning twin gives base's outcome on every input and form, in both locales", {
  for (locale in c("C.UTF-8", "C")) {
    run <- twins_in_locale(locale)
    expect_identical(run$ctype, locale)
    bad <- run$rows
    expect_identical(nrow(bad), 0L, label = paste(
      c(locale, utils::head(sprintf("%s on %s (%s): %s", bad$case, bad$input, bad$form, bad$diff),
                            20)), collapse = "\n"))
  }
})

test_that("the scanning twins leave lazy vectors lazy and make no R string", {
  for (class in c("charpack", "charvec")) {
    for (name in names(twins_lazy_calls)) {
      x <- twins_fresh(1e5, class)
      state <- lexiloom_info(x)$state
      growth <- twins_heap_growth(twins_lazy_calls[[name]], x)
      expect_identical(growth$state, state, label = paste(name, "on a", class))
      # One R string per element would take over 700,000 cells.
      expect_lt(growth$extra_cells, 5000, label = paste(name, "on a", class))
    }
  }
})
