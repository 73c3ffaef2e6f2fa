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
