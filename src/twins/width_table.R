# Writes the display width of every code point, as the R that runs this script counts it
# for strtrim(), into a C++ range table (run by src/Makevars at install time with the R
# the package is built for; the generated file is not kept in the sources).
#
# Usage: Rscript --vanilla width_table.R OUTPUT
#
# R keeps its width tables to itself, so they are read through strtrim() on one string per
# code point, in a UTF-8 locale whose widths are R's defaults (some East Asian locales
# widen the characters of ambiguous width; the package checks once per locale that the
# session agrees with this table, see R/twins-make.R). The width of a character c is read
# from strtrim(c + "a", 1): "a" alone when strtrim drops c (a negative width), c + "a"
# for width 0, c for width 1, "" for more, which strtrim(c, k) then tells.

output <- commandArgs(trailingOnly = TRUE)[1L]
if (is.na(output)) stop("usage: Rscript --vanilla width_table.R OUTPUT")

no_width <- "kNoWidth"
utf8_locale <- FALSE
for (candidate in c("C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8")) {
  set <- suppressWarnings(Sys.setlocale("LC_CTYPE", candidate))
  if (nzchar(set) && isTRUE(l10n_info()[["UTF-8"]])) {
    utf8_locale <- TRUE
    break
  }
}

# Code points 0 (no string holds it) and the surrogates (no UTF-8 text holds them) get no
# width, nor does any code point when no UTF-8 locale could be set (the twin then hands
# every call to base R).
width <- rep(NA_integer_, 0x110000)
if (utf8_locale) {
  cp <- c(1:0xD7FF, 0xE000:0x10FFFF)
  s <- intToUtf8(cp, multiple = TRUE)
  x <- paste0(s, "a")
  cut <- strtrim(x, 1L)
  w <- rep(NA_integer_, length(cp))
  w[cut == "a"] <- -1L
  w[cut == x] <- 0L
  w[cut == s] <- 1L
  for (k in 2:8) {
    open <- which(is.na(w))
    if (length(open) == 0L) break
    w[open[strtrim(s[open], k) == s[open]]] <- k
  }
  width[cp + 1L] <- w
}

# Ranges of equal width, each given by its first code point.
same <- c(FALSE, (width[-1L] == width[-length(width)]) %in% TRUE |
                   (is.na(width[-1L]) & is.na(width[-length(width)])))
first <- which(!same) - 1L
value <- width[first + 1L]

lines <- c(
  sprintf("// Generated at install time by width_table.R with %s in %s: do not edit.",
          R.version.string, if (utf8_locale) Sys.getlocale("LC_CTYPE") else "no UTF-8 locale"),
  "// {first code point, display width}: each range ends where the next begins.",
  "static const WidthRange kWidthRanges[] = {",
  sprintf("    {0x%06X, %s},", first, ifelse(is.na(value), no_width, as.character(value))),
  "};"
)
writeLines(lines, output)
