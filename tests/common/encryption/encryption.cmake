# Encryption, hashing and Base64 helpers, checked against the openssl command,
# sha256sum/md5sum and Python's hashlib.
tq_gtest(tq_encryption_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EncryptionTest.cpp
  LIBS tq_common_encryption chatter_test_support GTest::gtest_main
  ENV XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/encryption-no-settings)
