# Editing, compaction, subsetting and duplication of charvecs.

lifecycle_client <- function() load_client("charvec_slots")
foreign_charvec <- function(bytes, lengths, codes) {
  client_call(load_client("foreign_store"), "lf_wrap", bytes, as.integer(lengths),
              as.integer(codes))
}
record_of <- function(x, i) client_call(lifecycle_client(), "lc_record", x, i - 1)
packing_of <- function(x) client_call(lifecycle_client(), "lc_store_packing", x)
has_no_cache <- function(x) client_call(lifecycle_client(), "lc_cache_slots", x) == -1L
store_backed <- function(x) is_charvec(x) && !lexiloom:::charvec_stats(x)$materialized

# Assignments of shorter, longer, NA and "" values, applied one after the other.
assignments <- list(
  list(i = 1, value = "al"),              # shorter: reuses the bytes
  list(i = 2, value = "betamaxx"),        # longer: a new slice
  list(i = 3, value = "was NA"),          # into an NA element
  list(i = 4, value = "x"),               # into an empty element
  list(i = 5, value = NA_character_),
  list(i = 1, value = ""),
  list(i = 6, value = "\u00e9l\u00e8ve") # UTF-8
)
start <- c("alpha", "beta", NA, "", "gamma", "delta")

test_that("charvec_assign and x[i] <- v write shorter, longer, NA and empty values", {
  assigners <- list(
    charvec_assign = function(x, i, value) charvec_assign(x, i, value),
    subassign = function(x, i, value) {
      x[i] <- value
      x
    }
  )
  for (how in names(assigners)) {
    x <- as_charvec(start)
    expected <- start
    for (a in assignments) {
      x <- assigners[[how]](x, a$i, a$value)
      expected[a$i] <- a$value
      expect_identical(x[], expected, info = how)
    }
    expect_true(store_backed(x), info = how)
    expect_identical(Encoding(x), Encoding(expected), info = how)
  }
})

test_that("assignment writes the records in place", {
  x <- as_charvec(c("alpha", "beta", NA, "gamma"))
  slices <- lexiloom:::charvec_stats(x)$n_slices
  before <- record_of(x, 1)

  charvec_assign(x, 1, "alp")
  expect_identical(record_of(x, 1), list(ptr = before$ptr, length = 3L, code = 254L))
  charvec_assign(x, 2, "betamaxx")
  expect_false(identical(record_of(x, 2)$ptr, record_of(as_charvec("beta"), 1)$ptr))
  expect_identical(lexiloom:::charvec_stats(x)$n_slices, slices + 1)
  charvec_assign(x, 4, NA_character_)
  expect_identical(record_of(x, 4)[c("length", "code")], list(length = NA_integer_, code = 255L))
  charvec_assign(x, 3, "")
  expect_identical(record_of(x, 3)[c("length", "code")], list(length = 0L, code = 254L))
  charvec_assign(x, 1, enc2utf8("\u00e9"))
  expect_identical(record_of(x, 1)$code, 1L)
  charvec_assign(x, 1, iconv("\u00e9", "UTF-8", "latin1"))
  expect_identical(record_of(x, 1)$code, 2L)
  expect_identical(x[], c(iconv("\u00e9", "UTF-8", "latin1"), "betamaxx", "", NA))
})

test_that("charvec_assign changes the object itself, for every reference to it", {
  x <- as_charvec(c("a", "b"))
  y <- x
  out <- charvec_assign(x, 2, "changed")
  expect_identical(y[], c("a", "changed"))
  expect_true(client_call(lifecycle_client(), "lc_same", out, x))
  expect_identical(withVisible(charvec_assign(x, 1, "z"))$visible, FALSE)
})

test_that("assignment keeps the element cache in step", {
  x <- as_charvec(sprintf("s%d", 1:2000))
  expect_identical(x[[1500]], "s1500") # makes chunk 1 only
  charvec_assign(x, 1500, "new")
  charvec_assign(x, 2, "other") # chunk 0 does not exist
  client_call(lifecycle_client(), "lc_set_elt", x, 1500, "via set_elt")
  expect_identical(x[[1501]], "via set_elt")
  expect_identical(x[[1500]], "new")
  expect_identical(client_call(lifecycle_client(), "lc_cache_chunk", x, 1)[[476]], "new")
  lexiloom_materialize(x)
  expected <- sprintf("s%d", 1:2000)
  expected[c(2, 1500, 1501)] <- c("other", "new", "via set_elt")
  expect_identical(x[], expected)
})

test_that("assignment to a materialized charvec changes data2 only", {
  x <- as_charvec(c("a", "b"))
  lexiloom_materialize(x)
  charvec_assign(x, 2, "bb")
  client_call(lifecycle_client(), "lc_set_elt", x, 0, "aa")
  expect_identical(client_call(lifecycle_client(), "lc_data2", x), c("aa", "bb"))
  expect_true(lexiloom:::charvec_stats(x)$materialized)
})

test_that("charvec_assign checks x, then value, then the index", {
  x3 <- as_charvec(c("a", "b", "c"))
  cases <- list(
    list(x = letters, i = 1, value = "a", msg = "x must be a charvec"),
    list(x = as_charvec("a"), i = 5, value = c("a", "b"),
         msg = "value must be a character vector of length 1"),
    list(x = x3, i = 1, value = list("a"), msg = "value must be a character vector of length 1"),
    list(x = x3, i = 1, value = 1, msg = "value must be a character vector of length 1"),
    list(x = x3, i = 1, value = character(), msg = "value must be a character vector of length 1"),
    list(x = charvec_alloc(0), i = 1, value = "a", msg = "index out of bounds"),
    list(x = x3, i = 0, value = "a", msg = "index out of bounds"),
    list(x = x3, i = -1, value = "a", msg = "index out of bounds"),
    list(x = x3, i = NA, value = "a", msg = "index out of bounds"),
    list(x = x3, i = NaN, value = "a", msg = "index out of bounds"),
    list(x = x3, i = 4, value = "a", msg = "index out of bounds"),
    list(x = x3, i = integer(), value = "a", msg = "index out of bounds"),
    list(x = as_charvec(c("a", "b")), i = 2.9, value = "a", msg = "index out of bounds")
  )
  for (case in cases) {
    expect_error(native_assign(case$x, case$i, case$value),
                 paste0("lexiloom charvec_assign: ", case$msg), fixed = TRUE)
  }
  expect_identical(x3[], c("a", "b", "c"))
  native_assign(x3, 2.9, "two")
  native_assign(x3, "3", "three")
  native_assign(x3, TRUE, "one")
  expect_identical(x3[], c("one", "two", "three"))
})

test_that("compaction leaves only live bytes and keeps every element", {
  v <- c("aaaa", "bbbb", "cccc", "dddd", "eeee", "", NA)
  x <- as_charvec(v)
  expect_true(packing_of(x)$packed)
  for (a in list(list(1, "aa"), list(2, "bbbbbbbb"), list(3, NA_character_), list(4, ""))) {
    charvec_assign(x, a[[1]], a[[2]])
    v[a[[1]]] <- a[[2]]
  }
  expect_false(packing_of(x)$packed)
  expect_identical(charvec_compact(x), x)
  expect_identical(packing_of(x),
                   list(blocks = 1, groups = 1, live_bytes = 2 + 8 + 4, packed = TRUE))
  expect_identical(lexiloom:::charvec_stats(x)$n_slices, 1)
  expect_identical(x[], v)

  # Nothing live: no slice at all.
  y <- as_charvec(c("abc", "", NA))
  charvec_assign(y, 1, NA_character_)
  charvec_compact(y)
  expect_identical(packing_of(y)$blocks, 0)
  expect_identical(y[], c(NA, "", NA))
})

test_that("compaction keeps cached elements valid", {
  x <- as_charvec(c("one", "two", "three"))
  expect_identical(x[[2]], "two")
  charvec_assign(x, 3, "a much longer third element")
  charvec_compact(x)
  expect_identical(x[], c("one", "two", "a much longer third element"))
  expect_identical(lexiloom:::charvec_stats(x)$n_slices, 1)
})

test_that("compaction and duplication turn dead and broken foreign records into NA", {
  raw <- lapply(c("ab", "dead", "na", "neg", "gh"), charToRaw)
  raw[2] <- list(NULL)
  make <- function() foreign_charvec(raw, c(2, 4, 2, -5, 2), c(254, 254, 255, 254, 1))
  x <- make()
  copy <- client_call(lifecycle_client(), "lc_duplicate", x)
  charvec_compact(x)
  for (y in list(x, copy)) {
    # The negative length ends the first group; "gh" starts a second slice.
    expect_identical(packing_of(y), list(blocks = 2, groups = 2, live_bytes = 4, packed = TRUE))
    expect_identical(y[], c("ab", NA, NA, NA, "gh"))
  }
})

test_that("charvec_compact refuses what has no store", {
  x <- as_charvec("a")
  lexiloom_materialize(x)
  expect_error(native_compact(letters), "lexiloom charvec_compact: x must be a charvec",
               fixed = TRUE)
  expect_error(native_compact(x),
               "lexiloom charvec_compact: charvec is materialized; its store has been released",
               fixed = TRUE)
})

test_that("subsetting gives store-backed charvecs without reading the source", {
  v <- c("a", NA, "", "dd", "\u00e9e")
  cases <- list(
    int = function(x) x[c(2L, 4L, 4L, 9L, NA)],
    negative = function(x) x[-c(1, 3)],
    head = function(x) head(x, 3),
    tail = function(x) tail(x, 2),
    logical = function(x) x[c(TRUE, FALSE)],
    double = function(x) x[c(2.9, 1, 3e9)],
    empty = function(x) x[0],
    all = function(x) x[seq_along(x)]
  )
  for (how in names(cases)) {
    x <- as_charvec(v)
    y <- cases[[how]](x)
    expect_true(store_backed(y), info = how)
    expect_true(has_no_cache(x), info = how)
    expect_identical(y[], cases[[how]](v), info = how)
    expect_identical(Encoding(y), Encoding(cases[[how]](v)), info = how)
  }
  # A subset of the integer indices (2, NA, 5) of a length-3 vector.
  x <- as_charvec(c("p", "q", "r"))
  expect_identical(x[c(2L, NA, 5L)][], c("q", NA, NA))
})

test_that("subset indices follow the integer and double rules", {
  src <- package_src_dir()
  skip_if(is.null(src), "package sources are not available")
  probe <- load_client("store_subset_probe", extra_include = src)
  v <- c("one", NA, "", "four")
  subset <- function(idx) client_call(probe, "lsp_subset", v, idx)
  cases <- list(
    list(c(4L, 0L, -1L, NA, 5L, 1L, 1L), c("four", NA, NA, NA, NA, "one", "one")),
    list(c(2.9, 2, 3.999, 4.5, 1, 5), c(NA, NA, "", "four", "one", NA)),
    list(c(0.5, 0.999, NA, NaN, Inf, -Inf, -1.5), rep(NA_character_, 7)),
    list(integer(), character()),
    list(double(), character())
  )
  for (case in cases) {
    y <- subset(case[[1]])
    expect_true(store_backed(y))
    expect_identical(y[], case[[2]], info = deparse(case[[1]]))
  }
  # Selecting the empty string gives a live empty string with its code.
  expect_identical(record_of(subset(3L), 1)[c("length", "code")], list(length = 0L, code = 254L))
})

test_that("subsets copy only the selected bytes and stand on their own", {
  x <- as_charvec(c(strrep("x", 100), "keep", NA))
  y <- x[c(2, 2, 3)]
  expect_identical(packing_of(y)$live_bytes, 8)
  charvec_assign(y, 1, "changed")
  charvec_assign(x, 2, "KEEP")
  expect_identical(y[], c("changed", "keep", NA))
  expect_identical(x[2], "KEEP")
})

test_that("a materialized charvec is subset by R itself", {
  x <- as_charvec(c("a", "b", "c"))
  lexiloom_materialize(x)
  y <- x[2:3]
  expect_false(is_charvec(y))
  expect_identical(y, c("b", "c"))
})

test_that("duplication gives an independent, compacted, store-backed copy", {
  dll <- lifecycle_client()
  x <- as_charvec(c("one", "two", NA, ""))
  charvec_assign(x, 1, "a longer first element")
  charvec_assign(x, 2, "2")
  for (dup in c("lc_duplicate", "lc_shallow_duplicate")) {
    y <- client_call(dll, dup, x)
    expect_true(store_backed(y), info = dup)
    expect_identical(packing_of(y), list(blocks = 1, groups = 1,
                                         live_bytes = 22 + 1, packed = TRUE), info = dup)
    charvec_assign(y, 4, "only in the copy")
    expect_identical(x[4], "", info = dup)
    expect_identical(y[], c("a longer first element", "2", NA, "only in the copy"), info = dup)
  }
  # Copy-on-modify in R goes through duplication too.
  z <- x
  z[3] <- "z"
  expect_identical(x[3], NA_character_)
  expect_true(store_backed(z))

  lexiloom_materialize(x)
  plain <- client_call(dll, "lc_duplicate", x)
  expect_false(is_charvec(plain))
  expect_identical(plain, c("a longer first element", "2", NA, ""))
})

test_that("the lifecycle holds up with garbage collection at every allocation", {
  gctorture(TRUE)
  x <- as_charvec(c("alpha", NA, "", "beta"))
  x[[4]]
  y <- x[c(4, 1, 2)]
  charvec_assign(x, 1, "a longer alpha")
  z <- unserialize(serialize(x, NULL, version = 3))
  w <- x
  w[2] <- "dup"
  charvec_compact(x)
  lexiloom_materialize(y)
  ordered <- order(z)
  gctorture(FALSE)
  expect_identical(x[], c("a longer alpha", NA, "", "beta"))
  expect_identical(y[], c("beta", "alpha", NA))
  expect_identical(z[], x[])
  expect_identical(w[], c("a longer alpha", "dup", "", "beta"))
  expect_identical(ordered, order(x[]))
})
