# The cases of the twins that make strings, for the differential runner of helper-twins.R
# (whose functions these use: source that file first; child R processes source both).
# Their inputs are the shared ones plus strings padded with whitespace of every kind
# trimws knows and some it does not (no-break space, form feed). Only ASCII in the source.

twins_make_inputs <- function() {
  c(twins_inputs(), list(
    spaced = c(" a ", "\t\u00e9t\u00e9\r\n", "\n", "   ", "b\u00a0", "\fc\f", NA,
               twins_latin1(" caf\u00e9 "), twins_mark(" \xe9\t", "bytes"), " \xe9 ",
               "  inner  space  ", "x\n\n")
  ))
}

twins_make_cases <- function() list(
  twins_case("toupper(x)", "ll_toupper", "toupper", function(f, x) f(x)),
  twins_case("tolower(x)", "ll_tolower", "tolower", function(f, x) f(x)),
  twins_case("casefold(x, upper = TRUE)", "ll_casefold", "casefold",
             function(f, x) f(x, upper = TRUE)),
  twins_case("toupper(factor(x))", "ll_toupper", "toupper", function(f, x) f(factor(x))),
  twins_case("substr(x, 2, 4)", "ll_substr", "substr", function(f, x) f(x, 2, 4)),
  twins_case("substr(x, recycled, NA)", "ll_substr", "substr",
             function(f, x) f(x, c(0, 3, NA, -2), c(2, 10, 5))),
  twins_case("substr(x, 5, 2)", "ll_substr", "substr", function(f, x) f(x, 5, 2)),
  twins_case("substr(x, 1, 1e6)", "ll_substr", "substr", function(f, x) f(x, 1, 1e6)),
  twins_case("substr(x, \"2\", 3.7)", "ll_substr", "substr", function(f, x) f(x, "2", 3.7)),
  twins_case("substr(x, integer(), 1)", "ll_substr", "substr",
             function(f, x) f(x, integer(), 1)),
  twins_case("substring(x, 1:3, 3:5)", "ll_substring", "substring",
             function(f, x) f(x, 1:3, 3:5)),
  twins_case("substring(x, 2)", "ll_substring", "substring", function(f, x) f(x, 2)),
  twins_case("substring(x[1], 1:4, 4)", "ll_substring", "substring",
             function(f, x) f(x[1], 1:4, 4)),
  twins_case("trimws(x)", "ll_trimws", "trimws", function(f, x) f(x)),
  twins_case("trimws(x, \"left\")", "ll_trimws", "trimws", function(f, x) f(x, "left")),
  twins_case("trimws(x, \"right\")", "ll_trimws", "trimws", function(f, x) f(x, "right")),
  twins_case("trimws(x, \"r\")", "ll_trimws", "trimws", function(f, x) f(x, "r")),
  twins_case("paste(x)", "ll_paste", "paste", function(f, x) f(x)),
  twins_case("paste0(x, x)", "ll_paste0", "paste0", function(f, x) f(x, x)),
  twins_case("paste(x, 1:3, NA, sep = \"-\")", "ll_paste", "paste",
             function(f, x) f(x, 1:3, NA, sep = "-")),
  twins_case("paste(\"id\", x, factor(x), sep = utf8)", "ll_paste", "paste",
             function(f, x) f("id", x, factor(x), sep = "\u00e9")),
  twins_case("paste(x, sep = utf8)", "ll_paste", "paste", function(f, x) f(x, sep = "\u00e9")),
  twins_case("paste0(latin1, x)", "ll_paste0", "paste0",
             function(f, x) f(twins_latin1("\u00e0 "), x)),
  twins_case("paste0(x, native)", "ll_paste0", "paste0", function(f, x) f(x, "\xe9")),
  twins_case("paste0(x, bytes)", "ll_paste0", "paste0",
             function(f, x) f(x, twins_mark("\xff", "bytes"))),
  twins_case("paste(x, character(), NULL, \"b\")", "ll_paste", "paste",
             function(f, x) f(x, character(), NULL, "b")),
  twins_case("paste(x, collapse = \"|\")", "ll_paste", "paste",
             function(f, x) f(x, collapse = "|")),
  twins_case("paste0(x, \"a\", collapse = utf8)", "ll_paste0", "paste0",
             function(f, x) f(x, "a", collapse = "\u00e9")),
  twins_case("paste0(x, collapse = latin1)", "ll_paste0", "paste0",
             function(f, x) f(x, collapse = twins_latin1("\u00e9"))),
  twins_case("paste(x, character(), recycle0 = TRUE)", "ll_paste", "paste",
             function(f, x) f(x, character(), recycle0 = TRUE)),
  twins_case("paste(x, character(), recycle0 = TRUE, collapse)", "ll_paste", "paste",
             function(f, x) f(x, character(), recycle0 = TRUE, collapse = "+")),
  twins_case("paste(x, recycle0 = NA)", "ll_paste", "paste",
             function(f, x) f(x, recycle0 = NA)),
  twins_case("paste(x, sep = NA)", "ll_paste", "paste", function(f, x) f(x, sep = NA_character_)),
  twins_case("paste(x, collapse = character())", "ll_paste", "paste",
             function(f, x) f(x, collapse = character()))
)
