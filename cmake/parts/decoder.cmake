# Stream decoder: tests on firmware-shaped streams and noise, the logger on the same streams, and
# the decoding benchmark.
add_executable(decoder_tests
  ${PROJECT_SOURCE_DIR}/tests/test_decoder_streams.cpp
)
target_include_directories(decoder_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(decoder_tests PRIVATE wavemonix_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(decoder_tests DISCOVERY_TIMEOUT 60)
