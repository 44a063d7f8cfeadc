# Text classification (lexiloom_text.h) through a compiled client: every class, at every
# place the vectorised scan changes its step, and against R's own UTF-8 check on random
# bytes.

classes <- c("ascii", "utf8", "invalid", "nul")
# Both scans, the vector one and the eight-bytes-at-a-time one, must agree with the answer.
classify <- function(texts) {
  simd <- classes[client_call(load_client("text_classify"), "kit_classify", texts) + 1L]
  word <- load_client("text_classify_word", extra_include = test_path("client"))
  expect_identical(classes[client_call(word, "kit_classify", texts) + 1L], simd)
  simd
}

test_that("each class is found wherever its byte sits", {
  cases <- list(
    ascii = list(raw(0), charToRaw("a"), charToRaw(strrep("abc", 50))),
    utf8 = list(charToRaw("\u00e9"), charToRaw("\u20ac"), charToRaw("\U0001F600"),
                as.raw(c(0xf4, 0x8f, 0xbf, 0xbf)), as.raw(c(0xef, 0xbf, 0xbf))),
    invalid = list(as.raw(0x80), as.raw(c(0xc0, 0x80)), as.raw(c(0xc1, 0xbf)),
                   as.raw(c(0xe0, 0x80, 0x80)), as.raw(c(0xed, 0xa0, 0x80)),
                   as.raw(c(0xf0, 0x80, 0x80, 0x80)), as.raw(c(0xf4, 0x90, 0x80, 0x80)),
                   as.raw(0xf5), as.raw(0xff), as.raw(c(0xe2, 0x82)), as.raw(c(0xc3, 0x41))),
    nul = list(as.raw(0), as.raw(c(0x80, 0x41, 0)), as.raw(c(0, 0x80)),
               as.raw(c(0xc3, 0xa9, 0)))
  )
  for (cls in names(cases)) {
    expect_identical(classify(cases[[cls]]), rep(cls, length(cases[[cls]])), label = cls)
  }
  # The odd byte at each position around the 8-, 16- and 64-byte steps of the scan.
  base <- charToRaw(strrep("x", 200))
  odd <- list(nul = as.raw(0), utf8 = charToRaw("\u00e9"), invalid = as.raw(0xbf))
  for (pos in c(1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65, 127, 128, 130, 199)) {
    for (cls in names(odd)) {
      t <- base
      t[pos + seq_along(odd[[cls]]) - 1L] <- odd[[cls]]
      # In texts of every length around the short-text loads, too.
      for (len in unique(c(min(pos + 2, 200), 200))) {
        expect_identical(classify(list(t[seq_len(len)])), cls,
                         label = paste(cls, "at", pos, "of", len))
      }
    }
  }
})

test_that("random bytes are classified as R's own validUTF8 judges them", {
  set.seed(13)
  pool <- as.raw(c(0:3, 0x41:0x43, 0x7f:0x81, 0xbf, 0xc2, 0xc3, 0xe0, 0xe2, 0xed, 0xef,
                   0xf0, 0xf4, 0xa0, 0x90, 0x8f))
  texts <- lapply(sample(0:90, 3000, replace = TRUE), function(k) {
    t <- sample(pool, k, replace = TRUE, prob = c(rep(0.2, 4), rep(20, 3), rep(1, 15)))
    # Half of them non-ASCII only after a long ASCII run.
    if (runif(1) < 0.5) c(charToRaw(strrep("q", sample(0:70, 1))), t) else t
  })
  expected <- vapply(texts, function(t) {
    if (any(t == 0)) "nul" else if (all(t < 0x80)) "ascii"
    else if (validUTF8(rawToChar(t))) "utf8" else "invalid"
  }, "")
  expect_identical(classify(texts), expected)
  expect_true(all(classes %in% expected))
})

test_that("the array form writes codes to the first unstorable element and says why", {
  client <- load_client("text_classify")
  expect_identical(client_call(client, "kit_text_codes"), c(254L, 1L, 255L, 255L))
  ok <- list(charToRaw("a"), NULL, charToRaw("\u00e9"), raw(0))
  expect_identical(client_call(client, "kit_classify_views", ok), list(c(254L, 255L, 1L, 254L), -1, NA_integer_))
  bad <- c(ok, list(as.raw(c(0x61, 0)), charToRaw("b")))
  expect_identical(client_call(client, "kit_classify_views", bad),
                   list(c(254L, 255L, 1L, 254L, NA, NA), 4, 3L))
  expect_identical(client_call(client, "kit_classify_views", list(as.raw(0xff)))[2:3],
                   list(0, 2L))
  expect_identical(client_call(client, "kit_classify_views", list()), list(integer(0), -1, NA_integer_))
})
