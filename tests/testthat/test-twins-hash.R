# The hashing and ordering twins (ll_match, %ll_in%, ll_duplicated, ll_anyDuplicated,
# ll_unique, ll_table, ll_factor, ll_order, ll_sort) against base R, over the inputs and
# forms of helper-twins.R, in a UTF-8 and in the C locale; then base's rules that the
# inputs do not reach, laziness, and what the twins refuse.

test_that("each hashing and ordering twin gives base's outcome on every input and form, in both locales", {
  for (locale in c("C.UTF-8", "C")) {
    run <- child_value_in_locale(test_path("helper-twins.R"), "twins_run(twins_hash_cases)",
                                 locale, setup = "options(lexiloom.threads = 2L)")
    expect_no_twin_differences(run$ctype, run$value, locale)
  }
})

# Strings with the same bytes under different marks: equal for match() and duplicated()
# through their UTF-8 translation, except "bytes" strings; distinct strings for radix
# order, which groups them by first appearance.
test_that("mixed encodings compare as base compares them", {
  u <- enc2utf8("caf\u00e9")
  n <- u
  Encoding(n) <- "unknown"
  l <- iconv(u, "UTF-8", "latin1")
  b <- u
  Encoding(b) <- "bytes"
  e <- "a<ff>b"
  cases <- list(
    quote(match(c(u, l, n, "z"), c(n, "a"))),
    quote(match(c(b, "z"), c(u, b))),
    quote(match(b, c(u, b))),
    quote(match(c(u, b), c("z", "y"))),
    quote(match(c("a\xffb", "a\xffb"), c(e, u))),
    # Not c(u, l, n, b, b): with a "bytes" element, base hashes strings by address, so
    # whether n is found equal to u depends on where R put them (about 2% of the time).
    quote(duplicated(c(u, l, n))),
    quote(duplicated(c(b, u, b))),
    quote(duplicated(c(n, u, l), fromLast = TRUE)),
    quote(unique(c(u, "a", l, n, "a"))),
    quote(anyDuplicated(c("a", u, "b", l), incomparables = n)),
    quote(order(c(u, n, u, b, n, "a"), method = "radix")),
    quote(order(c(u, n, u, b, n, "z"), method = "radix", decreasing = TRUE)),
    quote(order(c(n, "a"), method = "radix")),
    quote(table(c(u, l, NA, n)))
  )
  twins <- list(match = ll_match, duplicated = ll_duplicated, unique = ll_unique,
                anyDuplicated = ll_anyDuplicated, order = ll_order, table = ll_table)
  for (case in cases) {
    want <- tryCatch(eval(case), error = conditionMessage)
    # The twins, with every vector the case makes with c() in each class.
    for (make in list(identity, as_charpack, as_charvec)) {
      env <- list2env(c(twins, c = function(...) make(base::c(...))), parent = environment())
      got <- tryCatch(eval(case, env), error = conditionMessage)
      if (is.table(want)) names(dimnames(got)) <- names(dimnames(want))
      expect_identical(got, want, label = deparse(case))
    }
  }
})

test_that("ll_table of one vector gives base's table for every way of naming and excluding", {
  # Called the same way, with the same symbol, the dimnames' names must match too.
  s <- c("b", "a", NA, "b", "\u00e9", "")
  calls <- list(
    quote(table(x)), quote(table(x, dnn = "z")), quote(table(x, deparse.level = 0)),
    quote(table(x, deparse.level = 2)), quote(table(rev(x), deparse.level = 2)),
    quote(table(x, exclude = "b")), quote(table(x, exclude = NULL)),
    quote(table(x, useNA = "ifany")), quote(table(x, useNA = "always")),
    quote(table(x, useNA = "no")), quote(table(x, dnn = c("p", "q"))),
    quote(table(x[0])), quote(table(x[3])), quote(table(list(k = x))), quote(table(x, x))
  )
  for (make in list(identity, as_charpack, as_charvec)) {
    x <- make(s)
    for (call in calls) {
      want <- tryCatch(eval(call), error = conditionMessage)
      got <- tryCatch(eval(call, list(table = ll_table)), error = conditionMessage)
      expect_identical(got, want, label = deparse(call))
    }
  }
  expect_identical(getOption("warn"), 0L)
})

test_that("arguments are checked with base's messages", {
  x <- as_charpack(c("b", "a", "b"))
  expect_error(ll_duplicated(x, fromLast = NA), "'fromLast' must be TRUE or FALSE")
  expect_error(ll_unique(x, nmax = 0), "'nmax' must be positive")
  expect_error(ll_anyDuplicated(x, fromLast = "maybe"), "'fromLast' must be TRUE or FALSE")
  expect_error(ll_order(x, method = "radix", decreasing = NA),
               "'decreasing' elements must be TRUE or FALSE")
  expect_error(ll_order(x, method = "quick"), "should be one of")
  expect_error(ll_sort(x, decreasing = c(TRUE, FALSE)), "must be a length-1 logical vector")
  expect_error(ll_sort(x, method = "radix", partial = 1), "'partial' sorting not supported")
  expect_warning(ll_match(x, "a", nomatch = "none"), "NAs introduced by coercion")
  expect_identical(ll_match(x, "a", nomatch = 2.9), match(c("b", "a", "b"), "a", nomatch = 2.9))
  expect_identical(ll_duplicated(x, incomparables = "b"), c(FALSE, FALSE, FALSE))
})

test_that("other types and objects go to base R", {
  f <- factor(c("b", "a", "b"))
  m <- matrix(c("a", "b", "a", "b"), 2)
  expect_identical(ll_match(1:3, c(2, 3)), match(1:3, c(2, 3)))
  expect_identical(ll_match(f, "b"), match(f, "b"))
  expect_identical(ll_unique(m), unique(m))
  expect_identical(ll_duplicated(f), duplicated(f))
  expect_identical(ll_order(c(3, 1, 2)), order(c(3, 1, 2)))
  expect_identical(ll_sort(c(3, 1, NA)), sort(c(3, 1, NA)))
  expect_identical(ll_table(c(1, 1, 2), c("a", "b", "a")), table(c(1, 1, 2), c("a", "b", "a")))
  expect_identical(ll_factor(c(3, 1, 3), labels = c("one", "three")),
                   factor(c(3, 1, 3), labels = c("one", "three")))
})

test_that("locale collation is refused, naming the argument, except where it is byte order", {
  x <- as_charpack(c("b", "A", "a"))
  if (!collation_is_bytes()) {
    expect_error(ll_order(x), "^`method = \"auto\"` is not supported by ll_order\\(\\): .*collation",
                 class = "lexiloom_error_argument")
    expect_error(ll_sort(x, method = "shell"), "^`method = \"shell\"` is not supported by ll_sort",
                 class = "lexiloom_error_argument")
    expect_error(ll_sort(x, partial = 2), "^`partial` is not supported by ll_sort",
                 class = "lexiloom_error_argument")
  }
  expect_error(ll_order(x, c("p", "q", "r")), "^`...` is not supported by ll_order",
               class = "lexiloom_error_argument")
  # In the C locale base's default sort compares bytes: the twins follow it for ASCII and
  # unmarked text, and refuse marked text, which base first translates.
  code <- c(
    "s <- c(b = 'b', a = NA, c = 'A', d = 'a\\xff', e = 'b')",
    "u <- enc2utf8('caf\\u00e9')",
    "ok <- identical(lexiloom::ll_order(s), order(s)) &&",
    "  identical(lexiloom::ll_sort(s, decreasing = TRUE), sort(s, decreasing = TRUE)) &&",
    "  identical(lexiloom::ll_sort(s, na.last = TRUE), sort(s, na.last = TRUE)) &&",
    "  identical(lexiloom::ll_sort(unname(s), index.return = TRUE), sort(unname(s), index.return = TRUE))",
    "refused <- tryCatch(lexiloom::ll_order(c(s, u)), lexiloom_error_argument = function(e) TRUE)"
  )
  helper <- tempfile(fileext = ".R")
  writeLines(code, helper)
  run <- child_value_in_locale(helper, "c(ok, isTRUE(refused))", "C")
  expect_identical(run$value, c(TRUE, TRUE))
})

# The heap's growth over call(x) beyond what the result holds itself: a lazy result's own
# bytes, else its R size.
hash_heap_growth <- function(call, x) {
  invisible(gc())
  before <- gc()[2, 1]
  result <- call(x)
  after <- gc()[2, 1]
  lazy <- is_charpack(result) || is_charvec(result)
  own <- if (lazy) {
    info <- lexiloom_info(result)
    if (is.na(info$payload_bytes)) 0 else info$payload_bytes / 8
  } else {
    as.numeric(utils::object.size(result)) / 8
  }
  list(extra_cells = after - before - own, state = lexiloom_info(x)$state,
       result_state = if (lazy) lexiloom_info(result)$state)
}

test_that("tables sized from a column's first elements stay right when the rest differs", {
  # A table starts at the size its first 4,096 elements suggest: too small for the first
  # column (then distinct values), too large for the second (then 40 values repeated).
  distinct <- sprintf("v%06d", seq_len(3e4))
  columns <- list(
    "one value, then distinct" = c(rep("same", 5000), distinct),
    "distinct, then repeats" = c(distinct[1:5000], rep_len(distinct[1:40], 3e4))
  )
  for (name in names(columns)) {
    s <- columns[[name]]
    forms <- list(plain = s, charvec = as_charvec(s), charpack = as_charpack(s))
    for (class in names(forms)) {
      form <- forms[[class]]
      for (threads in 1:2) {
        withr::local_options(lexiloom.threads = threads)
        label <- sprintf("%s, %s, %d thread(s)", name, class, threads)
        expect_identical(ll_duplicated(form), duplicated(s), label = label)
        expect_identical(ll_duplicated(form, fromLast = TRUE), duplicated(s, fromLast = TRUE),
                         label = label)
        expect_identical(as.character(ll_unique(form)), unique(s), label = label)
        expect_identical(ll_match(distinct, form), match(distinct, s), label = label)
      }
    }
  }
})

test_that("factor and table of long columns of few values give base's outcome on 1 to 3 threads", {
  for (locale in c("C.UTF-8", "C")) {
    run <- child_value_in_locale(test_path("helper-twins.R"), "twins_run_levels()", locale)
    expect_no_twin_differences(run$ctype, run$value, locale)
  }
})

# Long columns take the tables' other paths: keys routed to two partitions (each made from
# what the routing pass kept), and match's small table spread for its lookups (4095
# strings) or not (4096), on 1 and on 2 threads.
test_that("the hash tables give base's outcome on long columns of every class, in both locales", {
  expr <- paste(
    "do.call(rbind, lapply(1:2, function(k) { options(lexiloom.threads = k);",
    "twins_run(twins_hash_wide_cases, twins_hash_wide_inputs(),",
    "twins_forms[c('plain', 'charpack', 'charpack_subset', 'charvec')]) }))")
  for (locale in c("C.UTF-8", "C")) {
    run <- child_value_in_locale(test_path("helper-twins.R"), expr, locale)
    expect_no_twin_differences(run$ctype, run$value, locale)
  }
})

# Sorted input is recognised from a charpack's or charvec's views, each thread checking
# its own part: input out of order only where two parts meet, or only in its last
# element, or with equal neighbours under two marks, must still be sorted.
test_that("ll_order tells sorted input apart where the threads' parts meet", {
  withr::local_options(lexiloom.threads = 2L)
  n <- 2^17 + 1  # two parts of 65,537 and 65,536 elements
  sorted <- sprintf("s%07d", seq_len(n))
  at_seam <- replace(sorted, 65537:65538, sorted[65538:65537])
  last_na <- replace(sorted, n, NA)
  latin1 <- iconv("caf\u00e9", "UTF-8", "latin1")
  marks <- c(sorted[1:65536], rep(c(enc2utf8("caf\u00e9"), latin1), c(1, 65536)))
  for (s in list(sorted, at_seam, last_na, marks, rev(sorted))) {
    for (make in list(as_charpack, as_charvec)) for (decreasing in c(FALSE, TRUE)) {
      expect_identical(ll_order(make(s), method = "radix", decreasing = decreasing),
                       order(s, method = "radix", decreasing = decreasing))
    }
  }
})

# A charpack's unique() without duplicates and sort() of a sorted one share its bytes.
test_that("unique() without duplicates and sort() of a sorted vector are vectors of their own", {
  # materializing them leaves x lazy
  s <- c(sprintf("own %d", 1:100), enc2utf8("\u00e9"))
  for (make in list(as_charpack, as_charvec)) {
    x <- make(s)
    state <- lexiloom_info(x)$state
    expect_identical(ll_unique(x), s)
    expect_identical(lexiloom_info(x)$state, state)
    sorted <- sort(s, method = "radix")
    y <- make(sorted)
    expect_identical(ll_sort(y, method = "radix"), sorted)
    expect_identical(lexiloom_info(y)$state, state)
  }
})

# The radix order reads eight bytes of each string at a time into a key (after the bytes
# every string shares) and reads more only for the strings still tied. The first split
# keeps only positions; on two threads its buckets of 65,536 or more (and a sixteenth of
# the input) get their records and are split on every thread, and so are their groups of
# 65,536 or more (and a quarter of the bucket); by two bytes from 2^19 records on, groups
# under 8 by insertion. Inputs that make those steps decide:
# strings that end at, before and after a key's end, long shared prefixes, prefixes of one
# another, runs of equal strings under several marks, NA, at sizes on both sides of each
# threshold.
test_that("ll_order and ll_sort with the radix method give base's order where keys tie", {
  set.seed(7)
  u <- "caf\u00e9"
  b <- u
  Encoding(b) <- "bytes"
  l <- iconv("na\u00efve", "UTF-8", "latin1")
  prefix <- strrep("0123456789abcdef", 2)
  pieces <- c("", "a", "b", "ab", "\u00e9", "\u00e9a", strrep("z", 7:9))
  inputs <- list(
    "tails at key ends" = function(n) substring(prefix, 1, sample(0:33, n, TRUE)),
    "shared prefix" = function(n) paste0(prefix, sample(pieces, n, TRUE), sample(c("", "q"), n, TRUE)),
    "prefixes of one another" = function(n) strrep(sample(c("a", "\u00e9"), 1), sample(0:40, n, TRUE)),
    "runs under several marks" = function(n) sample(c(u, b, l, "x", "", NA, paste0(prefix, u)), n, TRUE),
    "distinct" = function(n) sprintf("%s%07d%s", substring(prefix, 1, 5), sample.int(n), sample(pieces, n, TRUE)),
    # every string begins with the same two or seven bytes, some end there
    "two bytes shared" = function(n) {
      paste0("t0", sample(c("", "1", "10", "1\u00e9"), n, TRUE),
             substring(prefix, 1, sample(0:12, n, TRUE)))
    },
    "seven bytes shared" = function(n) paste0("abcdefg", substring(prefix, 1, sample(0:10, n, TRUE)))
  )
  sizes <- c(1, 2, 7, 8, 9, 24, 3000, 65535, 150000)
  for (name in names(inputs)) for (n in sizes) {
    s <- inputs[[name]](n)
    if (n > 2) s[sample.int(n, n %/% 50)] <- NA
    for (threads in 1:2) {
      withr::local_options(lexiloom.threads = threads)
      for (form in list(s, as_charpack(s), as_charvec(s))) {
        for (decreasing in c(FALSE, TRUE)) for (na.last in list(TRUE, FALSE, NA)) {
          label <- sprintf("%s, n = %d, %d thread(s), decreasing = %s, na.last = %s", name, n,
                           threads, decreasing, na.last)
          expect_identical(ll_order(form, method = "radix", decreasing = decreasing, na.last = na.last),
                           order(s, method = "radix", decreasing = decreasing, na.last = na.last),
                           label = label)
        }
      }
      # a charpack's sort is copied with the lengths the order read, NA first, last or out
      for (na.last in list(TRUE, FALSE, NA)) {
        sorted <- as.character(ll_sort(as_charpack(s), method = "radix", decreasing = TRUE,
                                       na.last = na.last))
        want <- sort(s, method = "radix", decreasing = TRUE, na.last = na.last)
        label <- paste(name, n, threads, na.last)
        expect_identical(sorted, want, label = label)
        expect_identical(Encoding(sorted), Encoding(want), label = label)
      }
    }
  }
  # On both sides of the two-byte split, fewer variants: it depends on the size alone.
  inputs[["first bytes apart"]] <- function(n) {
    paste0(sample(c("", "a", "z", "\u00e9", "\u00ff", "\u4e2d"), n, TRUE), sprintf("%07d", sample.int(n)))
  }
  for (name in c("first bytes apart", "runs under several marks", "distinct", "two bytes shared")) for (n in 2^19 + -1:0) {
    s <- inputs[[name]](n)
    s[sample.int(n, 100)] <- NA
    x <- as_charpack(s)
    for (threads in 1:2) for (decreasing in c(FALSE, TRUE)) {
      withr::local_options(lexiloom.threads = threads)
      expect_identical(ll_order(x, method = "radix", decreasing = decreasing, na.last = FALSE),
                       order(s, method = "radix", decreasing = decreasing, na.last = FALSE),
                       label = sprintf("%s, n = %d, %d thread(s), decreasing = %s", name, n,
                                       threads, decreasing))
    }
  }
  # Over 2^20 strings the first split keeps positions only and each group gets its records
  # when it is sorted: groups of one, groups sorted on one thread and groups of 65,536 or
  # more sorted on every thread, with NA first, last and removed, and the lengths that a
  # charpack's sort copies with.
  for (name in c("distinct", "runs under several marks", "shared prefix")) {
    n <- 2^20 + 5
    s <- inputs[[name]](n)
    s[sample.int(n, 100)] <- NA
    if (name != "distinct") s[1:3] <- c("~one", "}two", "\u00ff three")
    for (threads in 1:2) {
      withr::local_options(lexiloom.threads = threads)
      for (form in list(as_charpack(s), as_charvec(s))) for (na.last in list(TRUE, FALSE, NA)) {
        decreasing <- !isTRUE(na.last)
        label <- sprintf("%s, n = %d, %d thread(s), decreasing = %s, na.last = %s", name, n,
                         threads, decreasing, na.last)
        expect_identical(ll_order(form, method = "radix", decreasing = decreasing, na.last = na.last),
                         order(s, method = "radix", decreasing = decreasing, na.last = na.last),
                         label = label)
      }
      sorted <- as.character(ll_sort(as_charpack(s), method = "radix", na.last = FALSE))
      want <- sort(s, method = "radix", na.last = FALSE)
      expect_identical(sorted, want, label = name)
      expect_identical(Encoding(sorted), Encoding(want), label = name)
    }
  }
})

test_that("unique, sort, table and factor leave lazy vectors lazy and make only the levels", {
  lazy_results <- list(
    "ll_unique(x)" = function(x) ll_unique(x),
    "ll_sort(x, method = \"radix\")" = function(x) ll_sort(x, method = "radix")
  )
  levels_made <- list(
    "ll_table(x)" = function(x) ll_table(x),
    "ll_factor(x)" = function(x) ll_factor(x)
  )
  for (class in c("charpack", "charvec")) {
    for (name in names(lazy_results)) {
      x <- twins_fresh(1e5, class)
      state <- lexiloom_info(x)$state
      growth <- hash_heap_growth(lazy_results[[name]], x)
      expect_identical(growth$state, state, label = paste(name, "on a", class))
      expect_identical(growth$result_state, state, label = paste(name, "result on a", class))
      expect_lt(growth$extra_cells, 5000, label = paste(name, "on a", class))
    }
    for (name in names(levels_made)) {
      x <- twins_fresh(50, class)[rep_len(1:50, 1e5)]
      state <- lexiloom_info(x)$state
      growth <- hash_heap_growth(levels_made[[name]], x)
      expect_identical(growth$state, state, label = paste(name, "on a", class))
      expect_lt(growth$extra_cells, 5000, label = paste(name, "on a", class))
    }
  }
})

test_that("the hashing and ordering twins agree with base under gctorture, on two threads", {
  out <- run_child_r(c(
    sprintf("source(%s)", deparse(normalizePath(test_path("helper-twins.R")))),
    "options(lexiloom.threads = 2L)",
    "inputs <- twins_inputs()['named']",
    "forms <- twins_forms[c('charpack', 'charvec_subset')]",
    "names <- c('match(x, table)', 'match(x[2], x)', 'duplicated(x)', 'unique(x)',",
    "           'factor(x)', 'order(x, method = \"radix\")',",
    "           'sort(x, method = \"radix\", index.return = TRUE)')",
    "cases <- Filter(function(case) case$name %in% names, twins_hash_cases)",
    "invisible(twins_run(cases, inputs, forms))",
    "gctorture(TRUE)",
    "rows <- twins_run(cases, inputs, forms)",
    "gctorture(FALSE)",
    "cat(sprintf('%s on %s (%s): %s', rows$case, rows$input, rows$form, rows$diff), sep = '\\n')",
    "cat('done', nrow(rows), length(cases), '\\n')"
  ))
  expect(identical(out[length(out)], "done 0 7 "), paste(out, collapse = "\n"))
})

# A registered class may declare that its views do not outlive the reader's operation; the
# client's reader copies each operation's strings into one buffer the next one overwrites.
# The hashing and ordering twins keep views of earlier blocks (their tables), so those
# blocks must still read as they were.
test_that("the twins read a class whose views do not outlive the reader's operation", {
  dll <- load_client("views_client")
  on.exit(client_call(dll, "client_unregister", 0L))
  set.seed(11)
  n <- 150000
  s <- sprintf("k%06d%s", sample.int(n %/% 2, n, TRUE), sample(c("", "a", "\u00e9"), n, TRUE))
  s[sample.int(n, 100)] <- NA
  x <- client_call(dll, "client_make", 0L, s)
  client_call(dll, "client_register_scratch", 0L)
  expect_false(lexiloom_info(x)$persistent_views)
  lookup <- s[1:1000]
  # each twin on x against its base function on the ordinary vector
  cases <- list(
    order = list(function(v) ll_order(v, method = "radix"), function(v) order(v, method = "radix")),
    sort = list(function(v) ll_sort(v, method = "radix"), function(v) sort(v, method = "radix")),
    "match(x, lookup)" = list(function(v) ll_match(v, lookup), function(v) match(v, lookup)),
    "match(lookup, x)" = list(function(v) ll_match(lookup, v), function(v) match(lookup, v)),
    duplicated = list(ll_duplicated, duplicated),
    unique = list(ll_unique, unique),
    table = list(function(v) unname(ll_table(v)), function(v) unname(table(v))),
    factor = list(ll_factor, factor))
  for (name in names(cases)) {
    expect_identical(cases[[name]][[1]](x), cases[[name]][[2]](s), label = name)
  }
})
