# The PNG encoder against decoders of their own (Python's zlib, ImageMagick). It encodes
# on several threads: the suite also runs under ThreadSanitizer.
tq_gtest(test_png_encoder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PngEncoderTest.cpp
  LIBS tq_screenshot_app GTest::gtest_main
  LABELS concurrency
  ENV QT_QPA_PLATFORM=offscreen)
