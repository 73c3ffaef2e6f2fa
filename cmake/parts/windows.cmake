# Tests of the windows as a whole, built as the program builds them: dialogs, placement, and
# that every fixed text fits its control. The resource browser is among them, hence the
# browser engine's test main. The offscreen screen is as large as a desktop's, so the main
# window takes its designed size.
add_executable(window_tests
  ${PROJECT_SOURCE_DIR}/tests/online_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_window_faults.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_text_fit.cpp
)
target_include_directories(window_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(window_tests PRIVATE wavemonix_gui Qt6::Test GTest::gtest util)
gtest_discover_tests(window_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/offscreen-1280x1024.json")
