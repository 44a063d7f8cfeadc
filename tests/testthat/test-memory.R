# The account of native memory held by charvec stores, the collections it asks R for and
# the memory it gives back (lexiloom_memory()).

mem <- function() lexiloom_memory()
held <- function() mem()[["bytes"]]
live_stores <- function() mem()[["stores"]]
materialize_in_place <- function(x) invisible(lexiloom_materialize(x))
settle <- function() invisible(gc(full = TRUE))
# The start of a child script that reads its resident size (bytes) with rss().
child_with_rss <- c(
  "suppressPackageStartupMessages(library(lexiloom))",
  "rss <- function() {",
  "  l <- readLines('/proc/self/status')",
  "  as.numeric(sub('^[^0-9]*([0-9]+).*$', '\\\\1', l[startsWith(l, 'VmRSS:')])) * 1024",
  "}"
)

test_that("a new charvec adds its records and bytes, and leaves the account when collected", {
  settle()
  before <- mem()
  strings <- sprintf("memory test string %05d", 1:5000)
  x <- as_charvec(strings)
  after <- mem()
  string_bytes <- sum(nchar(strings, type = "bytes"))
  grew <- after[["bytes"]] - before[["bytes"]]
  expect_gte(grew, 13 * 5000 + string_bytes)
  expect_lte(grew, 13 * 5000 + 2 * string_bytes)
  expect_identical(after[["stores"]] - before[["stores"]], 1)
  expect_named(after, c("bytes", "stores", "collect_at", "collections", "trims"))
  expect_type(after, "list")
  expect_identical(after$stores, after[["stores"]])

  rm(x)
  settle()
  expect_identical(held(), before[["bytes"]])
  expect_identical(live_stores(), before[["stores"]])
})

test_that("materialization, compaction, subsetting and duplication keep the account exact", {
  settle()
  before <- held()
  x <- as_charvec(rep("ab", 2000))
  with_x <- held()

  # Longer strings move to new blocks of their own; compaction drops the dead bytes again.
  for (i in 1:200) charvec_assign(x, i, strrep("z", 100))
  grown <- held()
  expect_gte(grown - with_x, 200 * 100)
  charvec_compact(x)
  compacted <- held()
  expect_lt(compacted, grown)
  expect_gte(compacted - before, 13 * 2000 + 200 * 100)

  y <- x[1:1000]
  cow <- x
  cow[1] <- "changed"
  expect_gt(held(), compacted)
  expect_identical(lexiloom:::charvec_stats(cow)$materialized, FALSE)

  materialize_in_place(x)
  materialize_in_place(y)
  materialize_in_place(cow)
  expect_identical(held(), before)
  expect_identical(x[[1]], strrep("z", 100))
})

test_that("stores made or handed over through the C interface are counted", {
  cl <- load_client("capi_header", test_path("client"))
  foreign <- load_client("foreign_store")
  settle()
  before <- mem()

  views <- client_call(cl, "surface_from_views", 3, c("abc", NA, "de"), c(3L, NA, 2L),
                       as.raw(c(254, 255, 254)))
  from_views <- held()
  expect_gte(from_views - before[["bytes"]], 3 * 13 + 5)

  na <- client_call(cl, "surface_alloc_na", 1000)
  expect_identical(held() - from_views, 1000 * 13)

  # A store the client built itself: its block and records count once the charvec owns it.
  bytes <- list(charToRaw(strrep("q", 300)), NULL)
  handed <- client_call(foreign, "lf_wrap", bytes, c(300L, NA), c(254L, 255L))
  expect_gte(held() - from_views - 1000 * 13, 8 + 300 + 2 * 13)
  expect_identical(mem()[["stores"]] - before[["stores"]], 3)
  expect_identical(handed[[1]], strrep("q", 300))

  rm(views, na, handed)
  settle()
  expect_identical(held(), before[["bytes"]])
  expect_identical(live_stores(), before[["stores"]])
})

test_that("loops that make and drop charvecs stay bounded without gc() and give memory back", {
  skip_if_not(file.exists("/proc/self/status"), "resident memory is read from /proc")
  skip_if(Sys.getenv("LEXILOOM_SANITIZER") == "1",
          "the sanitizer's allocator holds freed memory in quarantine")
  # A fresh process: resident memory and the account's counters start from nothing.
  out <- run_child_r(c(
    child_with_rss,
    # Small workloads never collect: 200 charvecs of 1000 strings made and dropped.
    "small <- sprintf('small %04d', 1:1000)",
    "for (i in 1:200) s <- as_charvec(small)",
    "cat('small_collections', lexiloom_memory()[['collections']], '\\n')",
    "p <- sprintf('lexiloom-loop-%06d', seq_len(4e5))",
    "v <- as_charvec(p)",
    # Collected first: the small charvecs above are not part of what stays live.
    "invisible(gc()); live <- lexiloom_memory()[['bytes']]",
    "loops <- list(make = function() x <<- as_charvec(p), subset = function() x <<- v[-1L],",
    "              cow = function() { y <- v; y[1] <- 'v'; x <<- y })",
    "for (name in names(loops)) {",
    "  x <- NULL; invisible(gc())",
    "  start <- rss(); peak <- start",
    "  for (i in 1:40) { loops[[name]](); peak <- max(peak, rss()) }",
    "  rm(x); invisible(gc()); held <- lexiloom_memory()[['bytes']]",
    "  lexiloom_release_memory()",
    "  cat(name, live, peak - start, held, rss() - start, '\\n')",
    "}",
    "cat('collections', lexiloom_memory()[['collections']], '\\n')"
  ))
  fields <- strsplit(trimws(out), " +")
  row <- function(key) {
    hit <- Filter(function(f) identical(f[[1]], key), fields)
    if (length(hit) != 1) stop("child output lacks ", key, ":\n", paste(out, collapse = "\n"))
    as.numeric(hit[[1]][-1])
  }
  expect_identical(row("small_collections"), 0)
  for (loop in c("make", "subset", "cow")) {
    r <- row(loop)
    live <- r[[1]]
    # 40 iterations drop 40 stores: without collections the growth would be 40 times the
    # live data; with them it stays within a few stores' worth.
    expect_lt(r[[2]], 10 * live, label = paste(loop, "growth"))
    # After gc() every dropped store is freed, and once freed memory is given back it has
    # left the process. Inside a call only lexiloom_release_memory() gives it back: what
    # glibc returns on its own there depends on where R's own allocations fell among the
    # stores' blocks, which a different library path or environment can change.
    expect_identical(r[[3]], live, label = paste(loop, "bytes held after gc()"))
    expect_lt(r[[4]], 3 * live, label = paste(loop, "resident after gc() and a release"))
  }
  expect_gt(row("collections"), 0)
})

test_that("freed memory goes back at the top level after a large drop, not inside a call or after a small one", {
  skip_if_not(file.exists("/proc/self/status"), "resident memory is read from /proc")
  skip_if_not(grepl("linux-gnu", R.version$os, fixed = TRUE), "memory is given back with glibc")
  skip_if(Sys.getenv("LEXILOOM_SANITIZER") == "1",
          "the sanitizer's allocator holds freed memory in quarantine")
  # A fresh process: each line of the script is a top-level call.
  out <- run_child_r(c(
    child_with_rss,
    "trims <- function() lexiloom_memory()[['trims']]",
    # Stores of about 15 MB and 150 MB (120 MB of it in blocks the allocator keeps).
    "small <- rep(strrep('q', 40), 3e5)",
    "big <- rep(strrep('q', 40), 3e6)",
    "invisible(gc()); r0 <- rss(); t0 <- trims()",
    # A store made after the big one keeps the allocator from trimming its heap on its own.
    "local({ x <- as_charvec(big); pin <<- as_charvec(strrep('p', 1e6)); rm(x); invisible(gc())",
    "        cat('inside', trims() - t0, rss() - r0, '\\n') })",
    "cat('after', trims() - t0, rss() - r0, '\\n')",
    "x <- as_charvec(small); rm(x); invisible(gc())",
    "cat('small', trims() - t0, '\\n')",
    # Asked for, a drop of any size is given back.
    "x <- as_charvec(small); rm(x); released <- lexiloom_release_memory()",
    "cat('asked', trims() - t0, released > 0, '\\n')"
  ))
  fields <- strsplit(trimws(grep("^(small|inside|after|asked) ", out, value = TRUE)), " +")
  expect_length(fields, 4)
  got <- setNames(lapply(fields, function(f) f[-1]), vapply(fields, `[[`, "", 1))
  mib <- 2^20
  # Kept while the call that dropped it runs; given back when it returns, to within the
  # trim amount of where the process stood before.
  expect_identical(got$inside[[1]], "0")
  expect_gt(as.numeric(got$inside[[2]]), 64 * mib)
  expect_identical(got$after[[1]], "1")
  expect_lt(as.numeric(got$after[[2]]), 64 * mib)
  # A drop below the trim amount stays in the process.
  expect_identical(got$small, "1")
  expect_identical(got$asked, c("2", "TRUE"))
})

test_that("a drop of less than a quarter of the peak is kept, a larger one given back", {
  skip_if_not(grepl("linux-gnu", R.version$os, fixed = TRUE), "memory is given back with glibc")
  # Stores of about 80 MB dropped while about 265 MB stay held: 80 MB is less than a
  # quarter of 345 MB. The subset then copies 4e6 of the strings into a store of 210 MB,
  # and the 265 MB store is dropped: 265 of 475 MB. Another 80 MB drop, more than a quarter
  # of 290 MB, comes well within ten times the time the 265 MB trimmed take to fault back
  # in (about 8 s): kept, even after a trim the user asked for.
  out <- run_child_r(c(
    "suppressPackageStartupMessages(library(lexiloom))",
    "s <- strrep('q', 40)",
    "keep <- as_charvec(rep(s, 5e6))",
    "x <- as_charvec(rep(s, 1.5e6)); rm(x); invisible(gc())",
    "cat('quarter', lexiloom_memory()[['trims']], '\\n')",
    "keep <- keep[1:4e6]; invisible(gc())",
    "cat('subset', lexiloom_memory()[['trims']], '\\n')",
    "invisible(lexiloom_release_memory())",
    "x <- as_charvec(rep(s, 1.5e6)); rm(x); invisible(gc())",
    "cat('more', lexiloom_memory()[['trims']], '\\n')"
  ))
  expect_identical(trimws(grep("^(quarter|subset|more) ", out, value = TRUE)),
                   c("quarter 0", "subset 1", "more 2"))
})

test_that("a process that set glibc's trim threshold keeps freed memory unless it asks", {
  skip_if_not(grepl("linux-gnu", R.version$os, fixed = TRUE), "memory is given back with glibc")
  out <- run_child_r(c(
    "suppressPackageStartupMessages(library(lexiloom))",
    "big <- rep(strrep('q', 40), 3e6)",
    "x <- as_charvec(big); rm(x); invisible(gc())",
    "cat('kept', lexiloom_memory()[['trims']], '\\n')",
    "invisible(lexiloom_release_memory())",
    "cat('asked', lexiloom_memory()[['trims']], '\\n')"
  ), env = c(MALLOC_TRIM_THRESHOLD_ = format(2^40, scientific = FALSE)))
  expect_identical(trimws(grep("^(kept|asked) ", out, value = TRUE)), c("kept 0", "asked 1"))
})

test_that("a due collection at the start of subsetting, duplication, construction and unserialize is safe under gctorture", {
  out <- run_child_r(c(
    "suppressPackageStartupMessages(library(lexiloom))",
    "big <- strrep('x', 2^20)",
    "keep <- as_charvec(sprintf('%s%02d', big, 1:4))",
    "state <- serialize(as_charvec(c('q', 'r')), NULL)",
    # Dropped stores until a collection is due: the next operation asks for it first.
    "garbage <- function() {",
    "  m <- lexiloom_memory()",
    "  while (m[['bytes']] < m[['collect_at']]) {",
    "    g <- as_charvec(sprintf('%s%02d', big, 1:4)); m <- lexiloom_memory()",
    "  }",
    "}",
    "ops <- list(subset = function() keep[2:3], cow = function() { y <- keep; y[1] <- 'v'; y },",
    "            make = function() as_charvec(c('a', big)), unserialize = function() unserialize(state))",
    "for (name in names(ops)) {",
    "  garbage(); before <- lexiloom_memory()",
    "  gctorture(TRUE); y <- ops[[name]](); gctorture(FALSE)",
    "  after <- lexiloom_memory()",
    "  second <- switch(name, subset = keep[[3]], cow = keep[[2]], make = big, unserialize = 'r')",
    "  cat(name, after[['collections']] - before[['collections']],",
    "      before[['bytes']] - after[['bytes']] > 16 * 2^20, is_charvec(y), y[[2]] == second, '\\n')",
    "}"
  ))
  rows <- strsplit(trimws(grep("^(subset|cow|make|unserialize) ", out, value = TRUE)), " +")
  expect_length(rows, 4)
  for (r in rows) {
    # One collection, which freed the dropped stores; the new vector came out whole.
    expect_identical(r[-1], c("1", "TRUE", "TRUE", "TRUE"), label = r[[1]])
  }
})
