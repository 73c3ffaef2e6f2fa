# Channel statistics: the report's arithmetic and format, and the "Data Info" window.
target_sources(wavemonix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/measure/ChannelStatistics.cpp)
target_sources(wavemonix_gui PRIVATE
  ${PROJECT_SOURCE_DIR}/measure/Data_Info.cpp)

add_executable(statistics_tests ${PROJECT_SOURCE_DIR}/tests/test_statistics.cpp)
target_link_libraries(statistics_tests PRIVATE wavemonix_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(statistics_tests DISCOVERY_TIMEOUT 60)

add_executable(datainfo_tests ${PROJECT_SOURCE_DIR}/tests/gui_main.cpp ${PROJECT_SOURCE_DIR}/tests/test_datainfo.cpp)
target_link_libraries(datainfo_tests PRIVATE wavemonix_gui Qt6::Test GTest::gtest)
gtest_discover_tests(datainfo_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

if(WMX_BENCH)
  add_executable(bench_statistics ${PROJECT_SOURCE_DIR}/bench/bench_statistics.cpp ${PROJECT_SOURCE_DIR}/bench/qt_bench_main.cpp)
  target_link_libraries(bench_statistics PRIVATE wavemonix_gui benchmark::benchmark)
endif()
