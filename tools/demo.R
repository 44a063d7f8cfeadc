# What lexiloom is for, measured on this machine in well under a minute: a column of a
# million strings kept as an ordinary character vector, as a charpack and as a charvec.
# Run from the package root with lexiloom installed: Rscript tools/demo.R
suppressPackageStartupMessages(library(lexiloom))

n <- 1e6
seconds <- function(expr) system.time(expr, gcFirst = FALSE)[["elapsed"]]
# R's heap in use, in bytes (cons cells take 56 bytes on 64-bit R, vector cells 8).
heap_bytes <- function() {
  used <- gc(full = TRUE)[, "used"]
  used[["Ncells"]] * 56 + used[["Vcells"]] * 8
}
mb <- function(bytes) {
  ifelse(bytes < 2^20, sprintf("%.1f kB", bytes / 2^10), sprintf("%.1f MB", bytes / 2^20))
}
ms <- function(s) sprintf("%.0f ms", s * 1000)
show_table <- function(title, header, rows) {
  cat("\n", title, "\n", sep = "")
  m <- do.call(rbind, rows)
  colnames(m) <- header
  print(noquote(m), right = TRUE)
}

cat(sprintf("lexiloom %s on R %s: %s strings like \"%s\"\n", packageVersion("lexiloom"),
            getRversion(), format(n, big.mark = ",", scientific = FALSE), sprintf("customer-%08d", 12345678)))

# --- The memory of a column -------------------------------------------------------------
# Each column is made from the same strings; what it costs is R's heap growth plus, for a
# charvec, the native store that R's figures do not see (lexiloom_memory()).
set.seed(1)
codes <- sample.int(1e8, n)
before <- heap_bytes()
base <- sprintf("customer-%08d", codes)
base_memory <- heap_bytes() - before
rm(codes)

before <- heap_bytes()
pack <- as_charpack(base)
pack_memory <- heap_bytes() - before

before <- c(heap_bytes(), lexiloom_memory()$bytes)
vec <- as_charvec(base)
vec_memory <- sum(c(heap_bytes(), lexiloom_memory()$bytes) - before)

# --- Saving and reading back ------------------------------------------------------------
# saveRDS() without compression, so that the figures are the formats' own; the base
# vector's strings are freed before it is read back, so reading must make them again.
dir <- tempfile("lexiloom-demo-")
dir.create(dir)
files <- file.path(dir, c("base.rds", "charpack.rds", "charvec.rds"))
names(files) <- c("base", "charpack", "charvec")
save_time <- c(base = seconds(saveRDS(base, files[["base"]], compress = FALSE)),
               charpack = seconds(saveRDS(pack, files[["charpack"]], compress = FALSE)),
               charvec = seconds(saveRDS(vec, files[["charvec"]], compress = FALSE)))
check <- base[c(1, n / 2, n)]
rm(base)
invisible(gc(full = TRUE))
read_time <- c(base = seconds(base <- readRDS(files[["base"]])),
               charpack = seconds(pack_back <- readRDS(files[["charpack"]])),
               charvec = seconds(vec_back <- readRDS(files[["charvec"]])))
stopifnot(identical(base[c(1, n / 2, n)], check), identical(vec_back[c(1, n / 2, n)], check))
states <- c("plain", lexiloom_info(pack_back)$state, lexiloom_info(vec_back)$state)
# What reading every element costs afterwards, on copies of the vectors read back.
all_read <- lapply(list(base, readRDS(files[["charpack"]]), readRDS(files[["charvec"]])),
                   function(x) seconds(nchar(x)))

show_table("== One column of a million strings, three ways", c("base R", "charpack", "charvec"), list(
  "memory of the column" = mb(c(base_memory, pack_memory, vec_memory)),
  "saveRDS(compress = FALSE)" = ms(save_time),
  "readRDS()" = ms(read_time),
  "file size" = mb(file.size(files)),
  "state after readRDS()" = states,
  "then nchar() of every element" = ms(unlist(all_read))
))
cat("A lazy vector read back makes no R strings until R asks for elements: R strings are made\n",
    "when R reads them (a charpack makes all of them at its first element read, a charvec\n",
    "one per element read).\n", sep = "")

# --- Subsets and edits that stay lazy -------------------------------------------------------
every_1000th <- seq(1, n, by = 1000)
sub_vec <- vec_back[every_1000th]
sub_pack <- pack_back[every_1000th]
charvec_assign(vec_back, 1, "edited in place")
vec_back[2] <- "edited by [<-"
state_row <- function(x) {
  info <- lexiloom_info(x)
  c(info$class, info$state, format(info$length, big.mark = ",", scientific = FALSE),
    if (identical(info$class, "charvec")) paste(info$store_slices, "store slices")
    else mb(info$payload_bytes))
}
show_table("== Subsets and edits, as lexiloom_info() reports them",
           c("class", "state", "length", "storage"), list(
  "vec[every 1000th]" = state_row(sub_vec),
  "pack[every 1000th]" = state_row(sub_pack),
  "vec after two edits" = state_row(vec_back)
))
stopifnot(identical(vec_back[1:2], c("edited in place", "edited by [<-")))

# --- A native count over views --------------------------------------------------------------
# A small C function compiled now against the installed lexiloom.h reads byte views of any
# character vector; the same count in R needs an R string per element.
build <- file.path(dir, "client")
dir.create(build)
invisible(file.copy(file.path("tools", "demo-count.c"), build))
include <- system.file("include", package = "lexiloom")
writeLines(paste0("PKG_CPPFLAGS = -I", shQuote(include)), file.path(build, "Makevars"))
out <- local({
  old <- setwd(build)
  on.exit(setwd(old))
  system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "demo-count.c"),
          stdout = TRUE, stderr = TRUE)
})
if (!is.null(attr(out, "status"))) stop("compiling tools/demo-count.c failed:\n",
                                         paste(out, collapse = "\n"))
dll <- dyn.load(file.path(build, paste0("demo-count", .Platform$dynlib.ext)))
count_native <- function(x) .Call("demo_count_prefix", x, "customer-0", PACKAGE = dll[["name"]])

fresh_pack <- readRDS(files[["charpack"]])
fresh_vec <- readRDS(files[["charvec"]])
counts <- list(
  "base R: sum(startsWith(x, p))" = function() sum(startsWith(base, "customer-0")),
  "C over base R's vector" = function() count_native(base),
  "C over the charpack" = function() count_native(fresh_pack),
  "C over the charvec" = function() count_native(fresh_vec)
)
results <- lapply(counts, function(f) {
  t <- seconds(value <- f())
  c(format(value, big.mark = ",", scientific = FALSE), ms(t))
})
stopifnot(length(unique(vapply(results, `[[`, "", 1))) == 1)
show_table("== Counting the elements that start with \"customer-0\"", c("count", "time"),
           results)
cat(sprintf("states after the native counts: charpack %s, charvec %s\n",
            lexiloom_info(fresh_pack)$state, lexiloom_info(fresh_vec)$state))

unlink(dir, recursive = TRUE)
cat("\nMore: vignette(\"user-guide\", package = \"lexiloom\") and",
    "vignette(\"client-guide\", package = \"lexiloom\").\n")
