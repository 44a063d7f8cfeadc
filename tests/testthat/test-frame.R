# The package frame: routine registration, class identity, the error bridge, the
# compatibility layer and the native-encoding query.

bridge_probe <- function() {
  src <- package_src_dir()
  skip_if(is.null(src), "package sources are not available")
  load_client("bridge_probe", extra_include = src)
}

native_is_utf8 <- function() isTRUE(l10n_info()[["UTF-8"]])

# A native-marked string holding the UTF-8 bytes of U+00E9.
native_e_acute <- function() rawToChar(as.raw(c(0xc3, 0xa9)))

test_that("routines are registered in table order and reachable only as symbol objects", {
  dll <- getLoadedDLLs()[["lexiloom"]]
  expect_false(dll[["dynamicLookup"]])
  routines <- getDLLRegisteredRoutines(dll)
  expect_identical(names(routines$.Call), c(
    "C_as_charvec", "C_charvec_alloc", "C_is_charvec", "C_lexiloom_materialize",
    "C_charvec_stats", "C_charvec_assign", "C_charvec_compact", "C_lexiloom_classes",
    "C_lexiloom_info", "C_unregister_charvec", "C_register_charvec", "C_charpack_placeholder",
    "C_charpack_fill_from", "C_charpack_fill_materialized_na", "C_is_charpack",
    "C_charpack_state", "C_charpack_data1", "C_charpack_serialized_state",
    "C_charpack_from_state", "C_unregister_charpack", "C_register_charpack",
    "C_lexiloom_to_arrow", "C_lexiloom_from_arrow", "C_arrow_drain_releases",
    "C_arrow_pending_releases", "C_lexiloom_memory", "C_lexiloom_memory_at_top_level",
    "C_lexiloom_release_memory", "C_lexiloom_cores", "C_ll_is_na", "C_ll_nzchar", "C_ll_nchar",
    "C_ll_affix", "C_ll_grepl", "C_ll_text_summary", "C_ll_latin1_unmapped", "C_ll_match",
    "C_ll_duplicated", "C_ll_unique_positions", "C_ll_any_duplicated", "C_ll_order", "C_ll_sort",
    "C_ll_subset", "C_ll_strings_at", "C_ll_groups", "C_ll_match_groups", "C_ll_tabulate", "C_ll_case",
    "C_ll_substr", "C_ll_trimws", "C_ll_paste", "C_ll_sub", "C_ll_strtrim", "C_ll_strtrim_widths"
  ))
  arity <- vapply(routines$.Call, function(r) r$numParameters, 0L)
  expect_identical(unname(arity), c(
    1L, 1L, 1L, 1L, 1L, 3L, 1L, 0L, 1L, 0L, 0L, 0L, 4L, 2L, 1L, 1L, 1L, 1L, 1L, 0L, 0L, 5L, 3L,
    0L, 0L, 0L, 0L, 0L, 0L, 2L, 3L, 5L, 4L, 7L, 2L, 2L, 5L, 4L, 4L, 4L, 5L, 5L, 3L, 2L, 2L, 4L, 3L,
    4L, 5L, 5L, 5L, 6L, 5L, 0L))
  expect_length(routines$.C, 0)
  expect_length(routines$.External, 0)

  # By name string the routine is not found, with or without the package.
  expect_error(.Call("C_is_charvec", "a", PACKAGE = "lexiloom"))
  expect_error(.Call("C_is_charvec", "a"))
  expect_false(.Call(lexiloom:::C_is_charvec, "a"))
})

test_that("the shared library exports R_init_lexiloom and nothing else of its own", {
  skip_on_os(c("windows", "mac", "solaris"))
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm), "nm is not available")
  so <- getLoadedDLLs()[["lexiloom"]][["path"]]
  out <- suppressWarnings(system2(nm, c("-D", "--defined-only", shQuote(so)), stdout = TRUE,
                                  stderr = TRUE))
  skip_if(!is.null(attr(out, "status")), "nm cannot list the dynamic symbols")
  fields <- strsplit(trimws(out), "[[:space:]]+")
  type <- vapply(fields, function(f) f[length(f) - 1L], "")
  name <- vapply(fields, function(f) f[length(f)], "")
  # A weak copy of a C++ standard library template instantiated in our code keeps the
  # library's default visibility; it is the standard library's symbol, not ours.
  std_copy <- type %in% c("W", "V", "u") & grepl("^_ZN?K?St", name)
  expect_identical(name[!std_copy], "R_init_lexiloom")
})

test_that("R reports the classes as charvec and charpack in package lexiloom", {
  fdn <- load_client("charvec_probe")
  x <- as_charvec(c("a", "b"))
  expect_identical(client_call(fdn, "fdn_altrep_class", x), c("charvec", "lexiloom"))
  expect_identical(client_call(fdn, "fdn_altrep_class", charvec_alloc(0)),
                   c("charvec", "lexiloom"))
  expect_identical(client_call(fdn, "fdn_altrep_class", as_charpack("a")),
                   c("charpack", "lexiloom"))
})

test_that("the compatibility layer reads an ALTREP class's name and package as R keeps them", {
  probe <- bridge_probe()
  cls <- client_call(probe, "bp_altrep_class", as_charvec("a"))
  expect_identical(cls, list(name = as.name("charvec"), package = as.name("lexiloom")))
  # base R's string wrapper, which the library recognises by these two symbols.
  wrapped <- .Internal(wrap_meta(letters, 0L, 0L))
  cls <- client_call(probe, "bp_altrep_class", wrapped)
  expect_identical(cls, list(name = as.name("wrap_string"), package = as.name("base")))
  expect_identical(client_call(probe, "bp_altrep_class", letters),
                   list(name = NULL, package = NULL))
})

test_that("the bridge reports 'lexiloom <label>: <message>' for every kind of failure", {
  probe <- bridge_probe()
  cases <- c(std = "plain failure", length = "too many records",
             bad_alloc = "std::bad_alloc", unknown = "unknown C++ exception")
  for (mode in names(cases)) {
    expect_error(client_call(probe, "bp_guard", mode),
                 paste0("lexiloom probe label: ", cases[[mode]]), fixed = TRUE)
    expect_error(client_call(probe, "bp_guard_prefixed", mode),
                 paste0("lexiloom charvec from views: ", cases[[mode]]), fixed = TRUE)
  }
  # After the failures the same operations work normally.
  expect_identical(client_call(probe, "bp_guard", "ok"), 7L)
  expect_null(client_call(probe, "bp_guard_prefixed", "ok"))
})

test_that("the bridge keeps exactly the first 511 bytes of a longer message", {
  probe <- bridge_probe()
  kept <- substr(strrep("0123456789", 60), 1, 511)
  message_of <- function(expr) tryCatch({ expr; NA_character_ }, error = conditionMessage)
  expect_identical(message_of(client_call(probe, "bp_guard", "long")),
                   paste0("lexiloom probe label: ", kept))
  expect_identical(message_of(client_call(probe, "bp_guard_prefixed", "long")),
                   paste0("lexiloom charvec from views: ", kept))
  expect_identical(client_call(probe, "bp_guard", "ok"), 7L)
})

test_that("charIsUTF8 and charIsASCII answer as R does in this session", {
  probe <- bridge_probe()
  latin1 <- "\xe9"
  Encoding(latin1) <- "latin1"
  bytes <- "\xe9"
  Encoding(bytes) <- "bytes"
  x <- c("abc", enc2utf8("\u00e9"), latin1, bytes, native_e_acute(), "", NA)
  expect_identical(Encoding(x[c(2, 5)]), c("UTF-8", "unknown"))
  flags <- client_call(probe, "bp_char_flags", x)
  # NA_STRING is neither ASCII nor UTF-8, as R's own Rf_charIsUTF8 says (seen on R 4.6);
  # the fallback for older R answers alike.
  expect_identical(flags$utf8, c(TRUE, TRUE, FALSE, FALSE, native_is_utf8(), TRUE, FALSE))
  expect_identical(flags$ascii, c(TRUE, FALSE, FALSE, FALSE, FALSE, TRUE, FALSE))
})

test_that("the native-encoding query answers 1 in a UTF-8 session and 0 under LC_ALL=C", {
  fdn <- load_client("charvec_probe")
  expect_identical(client_call(fdn, "fdn_abi_version"), 1L)
  expect_identical(client_call(fdn, "fdn_native_is_utf8"), as.integer(native_is_utf8()))
  skip_if_not(native_is_utf8(), "this session's native encoding is not UTF-8")

  code <- c(
    "library(lexiloom)",
    sprintf("fdn <- dyn.load(%s)[['name']]", deparse(getLoadedDLLs()[[fdn]][["path"]])),
    "cat('utf8 session:', l10n_info()[['UTF-8']], '\\n')",
    "cat('query:', .Call('fdn_native_is_utf8', PACKAGE = fdn), '\\n')"
  )
  src <- package_src_dir()
  if (!is.null(src)) {
    probe <- load_client("bridge_probe", extra_include = src)
    code <- c(code,
      sprintf("probe <- dyn.load(%s)[['name']]", deparse(getLoadedDLLs()[[probe]][["path"]])),
      "x <- c('abc', rawToChar(as.raw(c(0xc3, 0xa9))), enc2utf8('\\u00e9'), NA)",
      "cat('charIsUTF8:', .Call('bp_char_flags', x, PACKAGE = probe)$utf8, '\\n')")
  }
  out <- run_child_r(code, env = c(LC_ALL = "C"))
  expect_null(attr(out, "status"))
  expect_true("utf8 session: FALSE " %in% out)
  expect_true("query: 0 " %in% out)
  if (!is.null(src)) expect_true("charIsUTF8: TRUE FALSE TRUE FALSE " %in% out)
})

test_that("src/Makevars lists every C++ source under src/ and nothing else", {
  src <- package_src_dir()
  skip_if(is.null(src), "package sources are not available")
  sources <- sub("\\.cpp$", ".o", list.files(src, pattern = "\\.cpp$", recursive = TRUE))
  makevars <- gsub("\\\\\n", " ", paste(readLines(file.path(src, "Makevars")), collapse = "\n"))
  line <- grep("^OBJECTS\\s*=", strsplit(makevars, "\n")[[1]], value = TRUE, perl = TRUE)
  expect_length(line, 1)
  objects <- strsplit(trimws(sub("^OBJECTS\\s*=", "", line, perl = TRUE)), "\\s+")[[1]]
  # A new file left out would silently not be compiled into the library.
  expect(all(sources %in% objects), paste(
    "src/Makevars does not list these sources in OBJECTS (add one per line):",
    paste(sub("\\.o$", ".cpp", setdiff(sources, objects)), collapse = ", ")))
  expect(all(objects %in% sources), paste(
    "src/Makevars lists objects with no .cpp source:",
    paste(setdiff(objects, sources), collapse = ", ")))
})
