# The exported functions check their arguments in R before any native call: each bad
# argument gives one message naming the argument, what it must be and what it was, and
# leaves the objects involved as they were.

test_that("bad arguments give clear R errors", {
  cv <- as_charvec(c("a", "b", "c"))
  filled <- as_charpack("a")
  slices <- "`n_slices` must be a single whole number between 0 and 2147483647, not"
  flag <- "`force_wide` must be `TRUE` or `FALSE`, not"
  positions <- "`i` must be whole numbers between 1 and 3, not"
  placeholder <- "`x` must be an unfilled charpack placeholder from `charpack_placeholder()`, not"
  cases <- list(
    list(quote(as_charpack(letters, n_slices = -1)), paste(slices, "`-1`.")),
    list(quote(as_charpack(letters, n_slices = NA)), paste(slices, "`NA`.")),
    list(quote(as_charpack(letters, n_slices = "a")), paste(slices, "the string \"a\".")),
    list(quote(as_charpack(letters, n_slices = 1:2)), paste(slices, "an integer vector of length 2.")),
    list(quote(as_charpack(letters, n_slices = NULL)), paste(slices, "`NULL`.")),
    list(quote(as_charpack(letters, n_slices = list())), paste(slices, "a list.")),
    list(quote(as_charpack(letters, n_slices = Inf)), paste(slices, "`Inf`.")),
    list(quote(as_charpack(letters, n_slices = 1e12)), paste(slices, "`1e+12`.")),
    list(quote(as_charpack(letters, n_slices = 2.5)), paste(slices, "`2.5`.")),
    list(quote(as_charpack(letters, force_wide = NA)), paste(flag, "`NA`.")),
    list(quote(as_charpack(letters, force_wide = "yes")), paste(flag, "the string \"yes\".")),
    list(quote(as_charpack(letters, force_wide = c(TRUE, FALSE))),
         paste(flag, "a logical vector of length 2.")),
    list(quote(as_charpack(letters, force_wide = NULL)), paste(flag, "`NULL`.")),
    list(quote(as_charpack(1:3)), "`x` must be a character vector, not an integer vector of length 3."),
    list(quote(as_charpack(factor("a"))), "`x` must be a character vector, not a factor."),
    list(quote(as_charvec(NULL)), "`x` must be a character vector, not `NULL`."),
    list(quote(as_charvec(list("a"))), "`x` must be a character vector, not a list."),
    list(quote(charvec_alloc(-1)), "`n` must be a single non-negative whole number, not `-1`."),
    list(quote(charvec_alloc(2.9)), "`n` must be a single non-negative whole number, not `2.9`."),
    list(quote(charvec_alloc(2^52 + 2)),
         "`n` must be a single non-negative whole number, not `4.5036e+15`."),
    list(quote(charvec_alloc(integer())),
         "`n` must be a single non-negative whole number, not an empty integer vector."),
    list(quote(charvec_assign(cv, 1:2, c("x", "y", "z"))),
         "`value` must be a character vector of length 1 or 2 (the length of `i`), not a character vector of length 3."),
    list(quote(charvec_assign(cv, 1, character())),
         "`value` must be a character vector of length 1 or 1 (the length of `i`), not an empty character vector."),
    list(quote(charvec_assign(cv, 1, 1)), "`value` must be a character vector, not `1`."),
    list(quote(charvec_assign(cv, c(1, 4), "x")), paste(positions, "`4` at element 2.")),
    list(quote(charvec_assign(cv, c(2, NA), "x")), paste(positions, "`NA` at element 2.")),
    list(quote(charvec_assign(cv, 1.5, "x")), paste(positions, "`1.5` at element 1.")),
    list(quote(charvec_assign(cv, c(1, NaN), "x")), paste(positions, "`NaN` at element 2.")),
    list(quote(charvec_assign(cv, 0, "x")), paste(positions, "`0` at element 1.")),
    list(quote(charvec_assign(cv, -1, "x")), paste(positions, "`-1` at element 1.")),
    list(quote(charvec_assign(cv, TRUE, "x")), paste(positions, "`TRUE`.")),
    list(quote(charvec_assign(cv, "1", "x")), paste(positions, "the string \"1\".")),
    list(quote(charvec_assign(cv, integer(), "x")), paste(positions, "an empty integer vector.")),
    list(quote(charvec_assign(charvec_alloc(0), 1, "x")),
         "`i` must be a position in an empty vector, which has none, not `1` at element 1."),
    list(quote(charvec_assign(letters, 1, "x")),
         "`x` must be a charvec, not a character vector of length 26."),
    list(quote(charvec_assign(filled, 1, "x")),
         "`x` must be a charvec, not a filled charpack of length 1."),
    list(quote(charvec_compact(letters)),
         "`x` must be a store-backed charvec, not a character vector of length 26."),
    list(quote(charvec_compact(lexiloom_materialize(as_charvec("a")))),
         "`x` must be a store-backed charvec, not a materialized charvec of length 1."),
    list(quote(lexiloom_materialize(1:3)),
         "`x` must be a character vector, not an integer vector of length 3."),
    list(quote(charpack_fill(filled, "b")), paste(placeholder, "a filled charpack of length 1.")),
    list(quote(charpack_fill(cv, "b")), paste(placeholder, "a store-backed charvec of length 3.")),
    list(quote(charpack_fill(charpack_placeholder(), 1)),
         "`strings` must be a character vector, not `1`."),
    list(quote(charpack_fill(charpack_placeholder(), "a", n_slices = -2)), paste(slices, "`-2`.")),
    list(quote(charpack_fill(charpack_placeholder(), "a", force_wide = 1)), paste(flag, "`1`.")),
    list(quote(charpack_fill_na(charpack_placeholder(), 1:2)),
         "`n` must be a single non-negative whole number, not an integer vector of length 2."),
    list(quote(charpack_fill_na(charpack_placeholder(), NA)),
         "`n` must be a single non-negative whole number, not `NA`."),
    list(quote(charpack_fill_na(letters, 1)), paste(placeholder, "a character vector of length 26."))
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(err, "lexiloom_error_argument")
    expect_identical(conditionMessage(err), case[[2]], label = deparse(case[[1]]))
  }
  # None of them touched the vectors they were given.
  expect_identical(lexiloom_info(cv)[c("state", "length")], list(state = "store", length = 3))
  expect_identical(cv[], c("a", "b", "c"))
  expect_identical(lexiloom_info(filled)$state, "filled")
})

test_that("the Arrow bridge names `x` for input of another type; `class` and `type` match as match.arg does", {
  skip_if_not_installed("nanoarrow")
  types <- "`x` must be a nanoarrow array or stream of type utf8, large_utf8, string_view, binary, large_binary or binary_view, or a character vector, not"
  type <- "`type` must be `NULL` or one of \"utf8\", \"large_utf8\", \"binary\", \"large_binary\", not"
  arrow <- nanoarrow::as_nanoarrow_array
  released <- arrow("a")
  nanoarrow::nanoarrow_pointer_release(released)
  released_stream <- nanoarrow::basic_array_stream(list(arrow("a")))
  released_stream$release()
  cases <- list(
    list(quote(lexiloom_from_arrow(1:3)), paste(types, "an integer vector of length 3.")),
    list(quote(lexiloom_from_arrow(2.5)), paste(types, "`2.5`.")),
    list(quote(lexiloom_from_arrow(c(TRUE, NA))), paste(types, "a logical vector of length 2.")),
    list(quote(lexiloom_from_arrow(factor("a"))), paste(types, "a factor.")),
    list(quote(lexiloom_from_arrow(arrow(1:3))), paste(types, "a nanoarrow array of type int32.")),
    list(quote(lexiloom_from_arrow(arrow(c(1.5, 2)))),
         paste(types, "a nanoarrow array of type double.")),
    list(quote(lexiloom_from_arrow(arrow(TRUE))), paste(types, "a nanoarrow array of type bool.")),
    list(quote(lexiloom_from_arrow(arrow(factor(c("a", "b"))))),
         paste(types, "a nanoarrow array of type dictionary.")),
    list(quote(lexiloom_from_arrow(nanoarrow::basic_array_stream(list(arrow(1:3))))),
         paste(types, "a nanoarrow stream of type int32.")),
    list(quote(lexiloom_from_arrow(released)),
         "`x` must be a nanoarrow array or stream that has not been released, not a released nanoarrow array."),
    list(quote(lexiloom_from_arrow(released_stream)),
         "`x` must be a nanoarrow array or stream that has not been released, not a released nanoarrow stream."),
    list(quote(lexiloom_from_arrow(nanoarrow::nanoarrow_allocate_array())),
         "`x` must be a nanoarrow array or stream that has not been released, not a released nanoarrow array."),
    list(quote(lexiloom_from_arrow(environment())),
         "`x` must be a nanoarrow array or stream, or something nanoarrow can make one of, not an environment."),
    list(quote(lexiloom_from_arrow("a", class = "both")),
         "`class` must be \"charpack\" or \"charvec\", not the string \"both\"."),
    list(quote(lexiloom_from_arrow("a", class = "c")),  # ambiguous, as for match.arg
         "`class` must be \"charpack\" or \"charvec\", not the string \"c\"."),
    list(quote(lexiloom_from_arrow("a", class = c("charvec", "charpack"))),
         "`class` must be \"charpack\" or \"charvec\", not a character vector of length 2."),
    list(quote(lexiloom_from_arrow("a", class = NA)),
         "`class` must be \"charpack\" or \"charvec\", not `NA`."),
    list(quote(lexiloom_from_arrow("a", class = 1)),
         "`class` must be \"charpack\" or \"charvec\", not `1`."),
    list(quote(lexiloom_to_arrow("a", type = "large")),  # ambiguous
         paste(type, "the string \"large\".")),
    list(quote(lexiloom_to_arrow("a", type = "")), paste(type, "the string \"\".")),
    list(quote(lexiloom_to_arrow_stream("a", type = NA)), paste(type, "`NA`."))
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(err, "lexiloom_error_argument")
    expect_identical(conditionMessage(err), case[[2]], label = deparse(case[[1]]))
  }
  # A stream of another type is refused before it is read.
  stream <- nanoarrow::basic_array_stream(list(arrow(1:3)))
  expect_error(lexiloom_from_arrow(stream), class = "lexiloom_error_argument")
  expect_identical(stream$get_next()$length, 3L)

  # The default spelled out is the default; unique abbreviations are taken.
  array <- arrow(c("a", NA))
  for (class in list(c("charpack", "charvec"), NULL, "charpack", "charp")) {
    expect_true(is_charpack(lexiloom_from_arrow(array, class = class)))
  }
  for (class in c("charvec", "charv")) {
    expect_true(is_charvec(lexiloom_from_arrow(array, class = class)))
  }
  expect_identical(lexiloom_to_arrow("a", type = "large_u")$buffers[[2]]$data_type, "int64")
  expect_identical(lexiloom_to_arrow("a", type = "bin")$buffers[[3]]$data_type, "binary")
})

test_that("a failed fill leaves the placeholder fillable", {
  x <- charpack_placeholder()
  expect_error(charpack_fill(x, letters, n_slices = NA), class = "lexiloom_error_argument")
  expect_error(charpack_fill_na(x, c(1, 2)), class = "lexiloom_error_argument")
  expect_identical(lexiloom_info(x)$state, "unfilled")
  charpack_fill(x, letters, n_slices = .Machine$integer.max %/% 1e6)
  expect_identical(x[], letters)
})

test_that("charvec_assign writes every position, with one value or one per position", {
  x <- as_charvec(c("a", "b", "c", "d"))
  y <- x
  charvec_assign(x, c(4, 1), c("D", "A"))
  expect_identical(y[], c("A", "b", "c", "D"))
  charvec_assign(x, 2:3, NA_character_)
  expect_identical(x[], c("A", NA, NA, "D"))
  charvec_assign(x, c(1L, 1L), c("first", "last"))  # as x[i] <- value: the last one stays
  expect_identical(x[[1]], "last")
  # Checked before anything is written: a bad position at the end changes nothing.
  expect_error(charvec_assign(x, c(1, 2, 5), "z"), "at element 3", fixed = TRUE)
  expect_identical(x[], c("last", NA, NA, "D"))
  expect_identical(lexiloom_info(x)$state, "store")
})
