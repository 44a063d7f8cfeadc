\name{lines_charvec}
\alias{lines_charvec}
\alias{lines_charpack}
\alias{text_summary}
\alias{read_column}
\alias{read_csv_column}
\alias{count_containing}
\alias{longest}
\title{Lines of a Text Buffer as lexiloom Vectors, and Summaries of Character Vectors}
\description{
  \code{lines_charvec} and \code{lines_charpack} split a text buffer into lines and
  return them as a lexiloom \code{charvec} or \code{charpack} without making R strings.
  \code{text_summary} reads any character vector through lexiloom's readers.
}
\usage{
lines_charvec(text, na = NULL)
lines_charpack(text, na = NULL, slices = FALSE)
text_summary(x)
read_column(path, column, sep = "\\t", na = "NA", skip = 1L,
            into = c("charpack", "charvec"))
read_csv_column(path, column, sep = ",", na = "", skip = 1L,
                into = c("charpack", "charvec"), threads = 1L)
count_containing(x, pattern, threads = 2L)
writeLines(c("id,name", "1,\"a, \"\"quoted\"\" name\"", "2,", "3,gamma"), f)
read_csv_column(f, 2, threads = 2)
longest(x)
}
\arguments{
  \item{text}{a raw vector (bytes of UTF-8 text) or a single string.}
  \item{na}{\code{NULL}, or a string: lines equal to it become \code{NA}.}
  \item{slices}{fill the charpack from byte slices (one per line) instead of views.}
  \item{x}{a character vector of any kind.}
  \item{path}{a delimited text file (UTF-8).}
  \item{column}{the 1-based position of the field to read on each line.}
  \item{sep}{the one-byte field separator.}
  \item{skip}{lines to skip first (the header).}
  \item{into}{the class of the result.}
  \item{pattern}{a string to look for, as bytes.}
  \item{threads}{threads to use when the vector allows concurrent reading; for
    \code{read_csv_column}, the threads that read the file.}
}
\value{
  A character vector of lines; for \code{text_summary} a list with the length, the
  counts of \code{NA}, empty and ASCII elements, the total bytes, a hash of all elements,
  and the reader's flags. \code{read_column} returns the column (lines with fewer fields
  give \code{NA}); \code{read_csv_column} the same for a CSV file with quoted fields
  (\code{""} inside quotes is one quote; an unquoted field equal to \code{na} is
  \code{NA}), read on \code{threads} threads, with errors naming the line and the byte of
  the file; \code{count_containing} the number of elements containing
  \code{pattern}, with the number of threads used as attribute \code{parts};
  \code{longest} the longest element as a one-element charvec.
}
\examples{
x <- lines_charvec("alpha\nbeta\n\ngamma\n")
text_summary(x)
identical(text_summary(x)$hash, text_summary(c("alpha", "beta", "", "gamma"))$hash)
f <- tempfile()
writeLines(c("id\tname", "1\talpha", "2\tNA", "3\tgamma"), f)
read_column(f, 2)
count_containing(read_column(f, 2, into = "charvec"), "a")
writeLines(c("id,name", "1,\"a, \"\"quoted\"\" name\"", "2,", "3,gamma"), f)
read_csv_column(f, 2, threads = 2)
longest(x)
}
