# What the base twins share: the thread policy, and the refusal of modes a twin cannot
# answer exactly as base R does.
#
# Each twin takes the same arguments as its base function, checks them as base does (with
# base's messages, since a user switches by adding the prefix), sends anything that is not
# a character vector to base R itself, and otherwise computes on the views of its input
# through one .Call, with the thread count found here once per call.

# The number of threads the twins use: the option `lexiloom.threads`, else the environment
# variable LEXILOOM_THREADS, else min(2, cores); at most 2 when _R_CHECK_LIMIT_CORES_ is
# set to a true value, as R CMD check --as-cran does.
lexiloom_threads <- function() {
  n <- getOption("lexiloom.threads")
  if (!is.null(n)) {
    n <- check_thread_count(n, "options(lexiloom.threads)", n)
  } else {
    env <- Sys.getenv("LEXILOOM_THREADS", "")
    if (nzchar(env)) {
      value <- suppressWarnings(as.numeric(env))
      n <- check_thread_count(value, "LEXILOOM_THREADS", env)
    } else {
      n <- min(2L, .Call(C_lexiloom_cores))
    }
  }
  if (limit_cores()) n <- min(n, 2L)
  n
}

# A whole number of threads from 1 to 1024, as an integer; `shown` is what the user gave.
check_thread_count <- function(n, arg, shown) {
  ok <- (is.integer(n) || is.double(n)) && length(n) == 1L && is_whole_in(n, 1, 1024)
  if (!ok) stop_arg(arg, "a whole number between 1 and 1024", shown)
  as.integer(n)
}

# Whether R CMD check asks packages to use at most two cores (the rule of package
# parallel: any value but "false").
limit_cores <- function() {
  chk <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", ""))
  nzchar(chk) && chk != "false"
}

# The error for a mode of a base function that a twin cannot reproduce exactly:
# `setting` names the argument and its value, `why` says why and what to use instead.
stop_unsupported <- function(setting, twin, why) {
  stop(structure(
    class = c("lexiloom_error_argument", "error", "condition"),
    list(message = sprintf("`%s` is not supported by %s(): %s.", setting, twin, why),
         call = NULL)
  ))
}

# Whether base R must answer a pattern twin's call (grepl, sub, gsub, trimws) with these
# string arguments on the running R. From R 4.3 on, base's matching translates to UTF-8 by
# rules that fail where R 4.2's substituted: a Latin-1 string with a byte that CP1252 leaves
# undefined (0x81, 0x8d, 0x8f, 0x90, 0x9d) and, outside a UTF-8 locale, native non-ASCII
# text when the call matches in UTF-8 (some argument holds UTF-8 or Latin-1 text). Base
# then warns about each such string in words built from the locale's rendering of it, so
# those calls, which are failures in base, go to base itself. useBytes translates nothing.
twins_defer_to_base <- function(..., use_bytes = FALSE) {
  if (getRversion() < "4.3.0" || isTRUE(use_bytes)) return(FALSE)
  utf8_locale <- isTRUE(l10n_info()[["UTF-8"]])
  native <- marked <- FALSE
  for (a in list(...)) {
    if (!is.character(a) || length(a) == 0L) next
    # In a UTF-8 locale only Latin-1 text can fail: its bytes alone are read.
    if (utf8_locale) {
      if (.Call(C_ll_latin1_unmapped, a, lexiloom_threads())) return(TRUE)
      next
    }
    s <- .Call(C_ll_text_summary, a, lexiloom_threads())
    if (s[[4L]]) return(TRUE)
    native <- native || s[[1L]]
    marked <- marked || s[[2L]] || s[[3L]]
  }
  !utf8_locale && native && marked
}
