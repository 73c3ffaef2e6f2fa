# Link health, raw capture and replay, reconnect after an unplug.
target_sources(wavemonix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/acquisition/LinkHealth.cpp
  ${PROJECT_SOURCE_DIR}/acquisition/RawCapture.cpp
  ${PROJECT_SOURCE_DIR}/acquisition/Reconnect.h
  ${PROJECT_SOURCE_DIR}/acquisition/Reconnect.cpp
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

target_sources(link_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/test_reconnect_identity.cpp)

# The window's side: the chart menu's link submenu, recording and replay, reconnect.
target_sources(wavemonix_gui PRIVATE ${PROJECT_SOURCE_DIR}/acquisition/LinkTools.cpp)

add_executable(link_gui_tests
  ${PROJECT_SOURCE_DIR}/tests/gui_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_link_window.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_reconnect.cpp
)
target_include_directories(link_gui_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(link_gui_tests PRIVATE wavemonix_gui GTest::gtest Qt6::Test util)
gtest_discover_tests(link_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

if(WMX_BENCH)
  add_executable(bench_link ${PROJECT_SOURCE_DIR}/bench/bench_link.cpp)
  target_include_directories(bench_link PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_link PRIVATE wavemonix_core benchmark::benchmark)
endif()
