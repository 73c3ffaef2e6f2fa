# Stream decoder: tests on firmware-shaped streams and noise, the logger on the same streams, and
# the decoding benchmark.
add_executable(decoder_tests
  ${PROJECT_SOURCE_DIR}/tests/test_decoder_streams.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_decoder_resync.cpp
)
target_include_directories(decoder_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(decoder_tests PRIVATE wavemonix_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(decoder_tests DISCOVERY_TIMEOUT 60)

add_executable(decoder_logger_tests ${PROJECT_SOURCE_DIR}/tests/test_decoder_logger.cpp)
target_include_directories(decoder_logger_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(decoder_logger_tests PRIVATE wavemonix_core GTest::gtest GTest::gtest_main)
target_compile_definitions(decoder_logger_tests PRIVATE WMX_LOGGER="$<TARGET_FILE:wavemonix-logger>")
add_dependencies(decoder_logger_tests wavemonix-logger)
gtest_discover_tests(decoder_logger_tests DISCOVERY_TIMEOUT 60)

if(WMX_BENCH)
  add_executable(bench_decoder ${PROJECT_SOURCE_DIR}/bench/bench_decoder.cpp)
  target_include_directories(bench_decoder PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_decoder PRIVATE wavemonix_core benchmark::benchmark)
endif()
