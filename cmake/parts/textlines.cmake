# Text lines as a second frame format: the line decoder (used by the pipeline), its tests, the
# end-to-end tests through a pseudo-terminal, and the decoding benchmark.
target_sources(wavemonix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/acquisition/TextLineDecoder.h
  ${PROJECT_SOURCE_DIR}/acquisition/TextLineDecoder.cpp
)

add_executable(textlines_tests
  ${PROJECT_SOURCE_DIR}/tests/test_text_lines.cpp
)
target_include_directories(textlines_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(textlines_tests PRIVATE wavemonix_core GTest::gtest GTest::gtest_main util)
target_compile_definitions(textlines_tests PRIVATE WMX_LOGGER="$<TARGET_FILE:wavemonix-logger>"
                                                   WMX_DEVSIM="$<TARGET_FILE:wavemonix-devsim>")
add_dependencies(textlines_tests wavemonix-logger wavemonix-devsim)
gtest_discover_tests(textlines_tests DISCOVERY_TIMEOUT 60)

if(WMX_BENCH)
  add_executable(bench_textlines ${PROJECT_SOURCE_DIR}/bench/bench_textlines.cpp)
  target_link_libraries(bench_textlines PRIVATE wavemonix_core benchmark::benchmark)
endif()

# The window's side: the format menu of the link submenu, the channel titles from names.
add_executable(textlines_gui_tests
  ${PROJECT_SOURCE_DIR}/tests/gui_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_text_window.cpp
)
target_include_directories(textlines_gui_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(textlines_gui_tests PRIVATE wavemonix_gui GTest::gtest Qt6::Test util)
gtest_discover_tests(textlines_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The serial terminal: its logic in the core, its thin window beside the link tools.
target_sources(wavemonix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/acquisition/TextConsole.h
  ${PROJECT_SOURCE_DIR}/acquisition/TextConsole.cpp
)
target_sources(wavemonix_gui PRIVATE
  ${PROJECT_SOURCE_DIR}/acquisition/TextConsoleWindow.h
  ${PROJECT_SOURCE_DIR}/acquisition/TextConsoleWindow.cpp
)
