# Operations run under gctorture(TRUE): every allocation then runs a full garbage
# collection, so an R object the package forgot to protect, or a CHARSXP it hands out
# without keeping it reachable, is collected at once and shows up as a wrong element or a
# crash.
#
# The strings are kept as a recipe (bytes and encoding per element), not as R strings:
# each scenario makes its character vector from the recipe, builds lexiloom vectors from it
# and drops it, so the only CHARSXPs of those strings are the ones the package makes (R
# would otherwise hand back the copies it still holds, and nothing would be at risk).
# Every result is compared, bytes and encoding, with the recipe. tools/gctorture.R runs the
# scenarios on 3,000 strings (`make gctorture`); test-gctorture.R runs them on a few.

# n strings of assorted kinds: ASCII, UTF-8, Latin-1, long, "", NA; all distinct.
torture_strings <- function(n) {
  pool <- c("alpha", NA, "", "\u00e9t\u00e9", "x", strrep("long-", 30), "z")
  s <- rep_len(pool, n)
  named <- which(!is.na(s) & nzchar(s))
  s[named] <- paste0(s[named], "#", named)
  latin <- seq(5L, n, by = 7L)
  s[latin] <- iconv(paste0("na\u00efve", latin), "UTF-8", "latin1")
  list(bytes = lapply(s, function(e) if (is.na(e)) NULL else charToRaw(e)),
       encodings = ifelse(is.na(s), NA_character_, Encoding(s)))
}

# A new character vector from a recipe.
torture_make <- function(recipe) {
  s <- vapply(recipe$bytes, function(b) if (is.null(b)) NA_character_ else rawToChar(b), "")
  known <- !is.na(recipe$encodings)
  Encoding(s)[known] <- recipe$encodings[known]
  s
}

# The recipe of x[idx] (positions past the end and NA give NA) or with element i set.
torture_pick <- function(recipe, idx) {
  list(bytes = recipe$bytes[idx], encodings = recipe$encodings[idx])
}
torture_set <- function(recipe, i, value) {
  recipe$bytes[i] <- list(if (is.na(value)) NULL else charToRaw(value))
  recipe$encodings[i] <- if (is.na(value)) NA_character_ else Encoding(value)
  recipe
}

# Stops with `what` unless `a` holds the recipe's strings. The elements of `a` are read
# (made, for a lazy vector) under the caller's gctorture setting; the comparison itself
# runs without it, to keep the run short.
torture_same <- function(a, recipe, what) {
  elements <- c(a)
  torture <- gctorture(FALSE)
  on.exit(gctorture(torture))
  missing <- vapply(recipe$bytes, is.null, logical(1))
  bytes <- iconv(elements, "latin1", "latin1", toRaw = TRUE)
  expected_encoding <- ifelse(is.na(recipe$encodings), "unknown", recipe$encodings)
  if (!identical(length(elements), length(missing)) || !identical(is.na(elements), missing) ||
      !identical(Encoding(elements), expected_encoding) ||
      !identical(bytes, unname(recipe$bytes))) {
    stop(what, " does not hold the expected strings", call. = FALSE)
  }
}

torture_must <- function(ok, what) if (!isTRUE(ok)) stop(what, call. = FALSE)

# Checks the views a resolved reader hands out against the recipe.
torture_views <- function(dll, x, recipe, what) {
  views <- client_call(dll, "harden_read_views", x)
  torture <- gctorture(FALSE)
  on.exit(gctorture(torture))
  torture_must(views$consistent, paste(what, ": the reader's operations disagree"))
  lengths <- vapply(recipe$bytes, function(b) if (is.null(b)) NA_integer_ else length(b), 1L)
  torture_must(identical(views$lengths, lengths), paste(what, ": view lengths"))
  bytes <- unlist(recipe$bytes)
  if (is.null(bytes)) bytes <- raw()
  torture_must(identical(views$bytes, bytes), paste(what, ": view bytes"))
}

torture_scenarios <- function(dll) list(
  "charvec reads and materialization" = function(r) {
    x <- as_charvec(torture_make(r))
    torture_same(x, r, "a charvec")
    torture_same(x, r, "a charvec read again from its cache")
    y <- as_charvec(torture_make(r))
    invisible(y[[length(y)]])
    lexiloom_materialize(y)
    torture_must(isTRUE(lexiloom:::charvec_stats(y)$materialized), "materialize")
    torture_same(y, r, "a materialized charvec")
    z <- as_charvec(torture_make(r))
    invisible(sort(z))
    torture_same(z, r, "a charvec materialized by sort()")
  },
  "charvec subsetting and duplication" = function(r) {
    x <- as_charvec(torture_make(r))
    n <- length(x)
    idx <- c(n, 1L, 2L, n + 1L, NA, 3L, 3L)
    torture_same(x[idx], torture_pick(r, idx), "x[integer]")
    torture_same(x[idx + 0.5], torture_pick(r, idx), "x[double]")
    torture_same(x[-1], torture_pick(r, -1), "x[-1]")
    torture_same(head(x, 3), torture_pick(r, 1:3), "head(x)")
    torture_must(is_charvec(x[idx]) && !lexiloom:::charvec_stats(x[idx])$materialized, "lazy subset")
    y <- x
    y[1] <- "changed"
    torture_same(x, r, "the source of a modified copy")
    torture_same(y, torture_set(r, 1L, "changed"), "a modified copy")
  },
  "charvec assignment and compaction" = function(r) {
    x <- as_charvec(torture_make(r))
    longer <- "a value longer than the one it replaces"
    charvec_assign(x, 2L, longer)
    x[3] <- NA
    x[[1]] <- ""
    r <- torture_set(torture_set(torture_set(r, 2L, longer), 3L, NA), 1L, "")
    torture_same(x, r, "an assigned charvec")
    charvec_compact(x)
    torture_same(x, r, "a compacted charvec")
  },
  "charvec serialization" = function(r) {
    x <- as_charvec(torture_make(r))
    torture_same(unserialize(serialize(x, NULL)), r, "an unserialized charvec")
    invisible(x[[2]])
    torture_same(unserialize(serialize(x, NULL, version = 2L)), r, "a version-2 charvec")
    lexiloom_materialize(x)
    torture_same(unserialize(serialize(x, NULL)), r, "an unserialized materialized charvec")
  },
  "charvec from views (C interface)" = function(r) {
    x <- client_call(dll, "harden_from_views", torture_make(r))
    torture_same(x, r, "a charvec from views")
  },
  "charpack fills and reads" = function(r) {
    torture_same(as_charpack(torture_make(r)), r, "a charpack")
    torture_same(as_charpack(torture_make(r), n_slices = 3L), r, "a charpack from slices")
    torture_same(as_charpack(torture_make(r), force_wide = TRUE), r, "a wide charpack")
    torture_same(client_call(dll, "harden_fill_views", torture_make(r)), r,
                 "a charpack from views (C interface)")
    torture_same(client_call(dll, "harden_fill_slices", torture_make(r), 7L), r,
                 "a charpack from slices (C interface)")
    torture_same(charpack_fill_na(charpack_placeholder(), 4),
                 list(bytes = vector("list", 4), encodings = rep(NA_character_, 4)),
                 "an NA charpack")
  },
  "charpack subsetting and serialization" = function(r) {
    x <- as_charpack(torture_make(r))
    n <- length(x)
    idx <- c(n, 1L, n + 1L, 2L, 2L)
    torture_must(identical(lexiloom:::charpack_state(x[idx]), "filled"), "lazy charpack subset")
    torture_same(x[idx], torture_pick(r, idx), "a charpack subset")
    torture_same(unserialize(serialize(x, NULL)), r, "an unserialized charpack")
    torture_same(lexiloom:::charpack_from_state(lexiloom:::charpack_serialized_state(x)), r,
                 "charpack_from_state()")
    torture_must(identical(lexiloom:::charpack_state(x), "filled"), "the source stays filled")
  },
  "resolve and views" = function(r) {
    torture_views(dll, as_charvec(torture_make(r)), r, "charvec")
    torture_views(dll, as_charpack(torture_make(r)), r, "charpack")
    torture_views(dll, as_charpack(torture_make(r), force_wide = TRUE), r, "wide charpack")
    torture_views(dll, torture_make(r), r, "ordinary vector")
    torture_views(dll, .Internal(wrap_meta(as_charvec(torture_make(r)), 0L, 0L)), r,
                  "wrapped charvec")
    x <- as_charvec(torture_make(r))
    lexiloom_materialize(x)
    torture_views(dll, x, r, "materialized charvec")
  }
)

# Runs every scenario under gctorture(TRUE) on a recipe; returns "ok" or the problem, by
# scenario name. Each scenario runs once without torture first: that loads every function
# it uses (lazy loading under gctorture takes minutes) and shows a plain failure as such.
torture_run <- function(recipe, which = NULL) {
  dll <- load_client("views_reader")
  scenarios <- torture_scenarios(dll)
  if (!is.null(which)) scenarios <- scenarios[which]
  vapply(scenarios, function(scenario) {
    plain <- tryCatch({
      scenario(recipe)
      "ok"
    }, error = function(e) conditionMessage(e))
    if (plain != "ok") return(paste("without gctorture:", plain))
    gctorture(TRUE)
    on.exit(gctorture(FALSE))
    result <- tryCatch({
      scenario(recipe)
      "ok"
    }, error = function(e) conditionMessage(e))
    gctorture(FALSE)
    result
  }, character(1))
}
