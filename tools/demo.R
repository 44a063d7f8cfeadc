# A short tour: strings that stay out of R's string cache until R asks for them.
library(lexiloom)

words <- sprintf("record-%07d", seq_len(1e5))

cv <- as_charvec(words)
cat("charvec of", length(cv), "strings; element 12345 is", cv[[12345]], "\n")
str(charvec_stats(cv))
