# Data safety: atomic saves checked to their end, bounded reading, the streaming logger.
target_sources(wavemonix_core PRIVATE ${PROJECT_SOURCE_DIR}/files/SafeSave.cpp)

add_executable(safety_tests
  ${PROJECT_SOURCE_DIR}/tests/test_safety_save.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_safety_settings.cpp
)
target_include_directories(safety_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(safety_tests PRIVATE wavemonix_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(safety_tests DISCOVERY_TIMEOUT 60)

target_sources(wavemonix_core PRIVATE ${PROJECT_SOURCE_DIR}/files/CaptureSpool.cpp)
target_sources(wavemonix_core PRIVATE ${PROJECT_SOURCE_DIR}/acquisition/PortAccess_unix.cpp)

add_executable(safety_port_tests ${PROJECT_SOURCE_DIR}/tests/test_safety_port.cpp)
target_include_directories(safety_port_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(safety_port_tests PRIVATE wavemonix_core GTest::gtest GTest::gtest_main util)
target_compile_definitions(safety_port_tests PRIVATE WMX_LOGGER="$<TARGET_FILE:wavemonix-logger>")
add_dependencies(safety_port_tests wavemonix-logger)
gtest_discover_tests(safety_port_tests DISCOVERY_TIMEOUT 60)

# The real programs under a file-size limit.
add_executable(size_limit_tests ${PROJECT_SOURCE_DIR}/tests/test_size_limit.cpp)
target_include_directories(size_limit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(size_limit_tests PRIVATE Qt6::Core GTest::gtest GTest::gtest_main util)
target_compile_definitions(size_limit_tests PRIVATE WMX_PROGRAM="$<TARGET_FILE:wavemonix>"
  WMX_DEVSIM="$<TARGET_FILE:wavemonix-devsim>" WMX_LOGGER="$<TARGET_FILE:wavemonix-logger>")
add_dependencies(size_limit_tests wavemonix wavemonix-devsim wavemonix-logger)
gtest_discover_tests(size_limit_tests DISCOVERY_TIMEOUT 60)

if(WMX_BENCH)
  # Measured run: the logger's resident memory over 10 M ten-channel frames.
  add_executable(bench_logger ${PROJECT_SOURCE_DIR}/bench/bench_logger.cpp)
  target_link_libraries(bench_logger PRIVATE Qt6::Core)
  target_compile_definitions(bench_logger PRIVATE WMX_LOGGER="$<TARGET_FILE:wavemonix-logger>")
  add_dependencies(bench_logger wavemonix-logger)
endif()
