# A short tour: strings that stay out of R's string cache until R asks for them.
library(lexiloom)

n <- 1e5
words <- sprintf("record-%07d", seq_len(n))

cat("== charvec: a native store, read one element at a time\n")
cv <- as_charvec(words)
cat("length", length(cv), "; element 12345 is", cv[[12345]], "\n")
str(lexiloom_info(cv)[c("class", "state", "length", "store_slices")])

cat("\n== subsetting and editing without materializing\n")
head_cv <- cv[1:5]
print(head_cv)
charvec_assign(cv, 1, "first!")
cat("after charvec_assign:", cv[[1]], "; state:", lexiloom_info(cv)$state, "\n")

cat("\n== charpack: one immutable payload, also its serialized form\n")
cp <- as_charpack(words)
cat("state:", lexiloom_info(cp)$state, "; payload bytes:", lexiloom_info(cp)$payload_bytes, "\n")
sizes <- c(base = length(serialize(words, NULL)),
           charvec = length(serialize(cv, NULL)),
           charpack = length(serialize(cp, NULL)))
print(sizes)
back <- unserialize(serialize(cp, NULL))
cat("round trip identical:", identical(back[], words), "; state after reading back:",
    lexiloom_info(unserialize(serialize(cp, NULL)))$state, "\n")

cat("\n== introspection\n")
str(lexiloom_info(cp)[c("class", "state", "is_altrep", "is_registered", "altrep_class")])

cat("\n== materialization happens when R needs the whole array\n")
invisible(order(cv))
cat("after order(): state =", lexiloom_info(cv)$state, "\n")
