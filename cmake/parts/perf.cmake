# Live display cost: layered chart repaint tests and the display benchmarks.
add_executable(display_perf_tests
  ${PROJECT_SOURCE_DIR}/tests/gui_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_display_perf.cpp
)
target_include_directories(display_perf_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(display_perf_tests PRIVATE wavemonix_gui GTest::gtest util)
gtest_discover_tests(display_perf_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

if(WMX_BENCH)
  add_executable(bench_display ${PROJECT_SOURCE_DIR}/bench/bench_display.cpp ${PROJECT_SOURCE_DIR}/bench/qt_bench_main.cpp)
  target_link_libraries(bench_display PRIVATE wavemonix_gui benchmark::benchmark)
  target_include_directories(bench_display PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()

# The toolkit's own cost for the same refreshes, nothing of the program in the window.
add_executable(bench_toolkit_floor ${PROJECT_SOURCE_DIR}/bench/toolkit_floor.cpp)
target_link_libraries(bench_toolkit_floor PRIVATE Qt6::Widgets)
