# Web feed, status-bar links and the resource browser.
find_package(Qt6 REQUIRED COMPONENTS Network WebEngineWidgets)

target_sources(wavemonix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/online/FeedState.cpp
  ${PROJECT_SOURCE_DIR}/online/FeedParser.cpp
  ${PROJECT_SOURCE_DIR}/online/ResourceList.cpp
  ${PROJECT_SOURCE_DIR}/online/WebFeed.cpp
)
target_link_libraries(wavemonix_core PUBLIC Qt6::Network)

target_sources(wavemonix_gui PRIVATE
  ${PROJECT_SOURCE_DIR}/online/UrlOpener_desktop.cpp
  ${PROJECT_SOURCE_DIR}/online/StatusLinks.cpp
  ${PROJECT_SOURCE_DIR}/online/Res_Updata.cpp
)
if(UNIX)
  target_sources(wavemonix_gui PRIVATE ${PROJECT_SOURCE_DIR}/online/WebEngineSetup_unix.cpp)
endif()
target_link_libraries(wavemonix_gui PUBLIC Qt6::Network Qt6::WebEngineWidgets)

add_executable(feed_tests
  ${PROJECT_SOURCE_DIR}/tests/online_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_feed_parser.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_feed_fetch.cpp
)
target_include_directories(feed_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(feed_tests PRIVATE wavemonix_gui Qt6::Test GTest::gtest)
gtest_discover_tests(feed_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

add_executable(resbrowser_tests
  ${PROJECT_SOURCE_DIR}/tests/online_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_resbrowser.cpp
)
target_include_directories(resbrowser_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(resbrowser_tests PRIVATE wavemonix_gui Qt6::Test GTest::gtest)
gtest_discover_tests(resbrowser_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# Start-up with the feed off and on: one process per test, the engine's helpers are counted.
add_executable(browser_startup_tests
  ${PROJECT_SOURCE_DIR}/tests/online_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_browser_startup.cpp
)
target_include_directories(browser_startup_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(browser_startup_tests PRIVATE wavemonix_gui Qt6::Test GTest::gtest)
gtest_discover_tests(browser_startup_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
