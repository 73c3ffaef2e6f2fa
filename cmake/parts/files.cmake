# Save, export, quick save, screen capture, load preview and playback.
target_sources(wavemonix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/files/OutputNames.cpp
  ${PROJECT_SOURCE_DIR}/files/TextListing.cpp
  ${PROJECT_SOURCE_DIR}/files/SaveFormats.cpp
  ${PROJECT_SOURCE_DIR}/files/PreviewGrid.cpp
  ${PROJECT_SOURCE_DIR}/files/Playback.h
  ${PROJECT_SOURCE_DIR}/files/Playback.cpp
)
target_sources(wavemonix_gui PRIVATE
  ${PROJECT_SOURCE_DIR}/files/FileDialogs.cpp
  ${PROJECT_SOURCE_DIR}/files/ImageExport.cpp
  ${PROJECT_SOURCE_DIR}/files/Data_In_Form.h
  ${PROJECT_SOURCE_DIR}/files/Data_In_Form.cpp
  ${PROJECT_SOURCE_DIR}/files/SaveLoadController.h
  ${PROJECT_SOURCE_DIR}/files/SaveLoadController.cpp
)

add_executable(files_core_tests
  ${PROJECT_SOURCE_DIR}/tests/test_save_core.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_load_playback.cpp
)
target_include_directories(files_core_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(files_core_tests PRIVATE wavemonix_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(files_core_tests DISCOVERY_TIMEOUT 60)

add_executable(files_gui_tests
  ${PROJECT_SOURCE_DIR}/tests/gui_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_save_commands.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_load_commands.cpp
)
target_include_directories(files_gui_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(files_gui_tests PRIVATE wavemonix_gui GTest::gtest Qt6::Test)
gtest_discover_tests(files_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

if(WMX_BENCH)
  add_executable(bench_saveload ${PROJECT_SOURCE_DIR}/bench/bench_saveload.cpp ${PROJECT_SOURCE_DIR}/bench/qt_bench_main.cpp)
  target_link_libraries(bench_saveload PRIVATE wavemonix_gui benchmark::benchmark)
endif()
