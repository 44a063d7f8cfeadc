library(testthat)
library(lexiloom)

test_check("lexiloom")
