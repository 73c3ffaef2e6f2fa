# Link health, raw capture and replay, reconnect after an unplug.
target_sources(wavemonix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/acquisition/LinkHealth.cpp
  ${PROJECT_SOURCE_DIR}/acquisition/RawCapture.cpp
)

add_executable(link_tests
  ${PROJECT_SOURCE_DIR}/tests/test_link_health.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_raw_capture.cpp
)
target_include_directories(link_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(link_tests PRIVATE wavemonix_core GTest::gtest GTest::gtest_main util)
target_compile_definitions(link_tests PRIVATE WMX_LOGGER="$<TARGET_FILE:wavemonix-logger>")
add_dependencies(link_tests wavemonix-logger)
gtest_discover_tests(link_tests DISCOVERY_TIMEOUT 60)
