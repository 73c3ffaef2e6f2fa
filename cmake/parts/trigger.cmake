# Trigger of the main chart and statistics inside the horizontal measuring band.
target_sources(wavemonix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/measure/Trigger.h
  ${PROJECT_SOURCE_DIR}/measure/Trigger.cpp
  ${PROJECT_SOURCE_DIR}/measure/BandStatistics.h
  ${PROJECT_SOURCE_DIR}/measure/BandStatistics.cpp
)

add_executable(trigger_core_tests
  ${PROJECT_SOURCE_DIR}/tests/test_trigger.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_bandstats.cpp
)
target_link_libraries(trigger_core_tests PRIVATE wavemonix_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(trigger_core_tests DISCOVERY_TIMEOUT 60)

target_sources(wavemonix_gui PRIVATE
  ${PROJECT_SOURCE_DIR}/measure/TriggerControls.h
  ${PROJECT_SOURCE_DIR}/measure/TriggerControls.cpp
  ${PROJECT_SOURCE_DIR}/measure/BandStatsPanel.h
  ${PROJECT_SOURCE_DIR}/measure/BandStatsPanel.cpp
)

add_executable(trigger_gui_tests
  ${PROJECT_SOURCE_DIR}/tests/gui_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_trigger_controls.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_bandstats_panel.cpp
)
target_include_directories(trigger_gui_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(trigger_gui_tests PRIVATE wavemonix_gui GTest::gtest Qt6::Test)
gtest_discover_tests(trigger_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

if(WMX_BENCH)
  add_executable(bench_bandstats ${PROJECT_SOURCE_DIR}/bench/bench_bandstats.cpp)
  target_link_libraries(bench_bandstats PRIVATE wavemonix_core benchmark::benchmark)
endif()
