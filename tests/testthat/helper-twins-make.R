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
  twins_case("trimws(x, \"r\")", "ll_trimws", "trimws", function(f, x) f(x, "r"))
)
