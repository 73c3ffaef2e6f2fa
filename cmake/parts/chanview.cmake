# Channel-independent view: bar chart, ten small plots, channel titles.
target_sources(wavemonix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/views/SubChartModel.h
  ${PROJECT_SOURCE_DIR}/views/SubChartModel.cpp
)
target_sources(wavemonix_gui PRIVATE
  ${PROJECT_SOURCE_DIR}/views/Chart_Alone.h
  ${PROJECT_SOURCE_DIR}/views/Chart_Alone.cpp
  ${PROJECT_SOURCE_DIR}/views/Set_Sub_Chart_Labels.h
  ${PROJECT_SOURCE_DIR}/views/Set_Sub_Chart_Labels.cpp
  ${PROJECT_SOURCE_DIR}/views/SubBarChart.h
  ${PROJECT_SOURCE_DIR}/views/SubBarChart.cpp
  ${PROJECT_SOURCE_DIR}/views/SubPlot.h
  ${PROJECT_SOURCE_DIR}/views/SubPlot.cpp
)

add_executable(chanview_core_tests
  ${PROJECT_SOURCE_DIR}/tests/test_channelview_model.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_channelview_settings.cpp
)
target_link_libraries(chanview_core_tests PRIVATE wavemonix_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(chanview_core_tests DISCOVERY_TIMEOUT 60)

add_executable(chanview_gui_tests
  ${PROJECT_SOURCE_DIR}/tests/gui_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_channelview.cpp
)
target_link_libraries(chanview_gui_tests PRIVATE wavemonix_gui GTest::gtest Qt6::Test)
gtest_discover_tests(chanview_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

if(WMX_BENCH)
  add_executable(bench_channelview ${PROJECT_SOURCE_DIR}/bench/bench_channelview.cpp ${PROJECT_SOURCE_DIR}/bench/qt_bench_main.cpp)
  target_link_libraries(bench_channelview PRIVATE wavemonix_gui benchmark::benchmark)
endif()
