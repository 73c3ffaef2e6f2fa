# Network sources: TCP and UDP as port adapters beside the serial one.
target_sources(wavemonix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/acquisition/NetPort.h
  ${PROJECT_SOURCE_DIR}/acquisition/NetPort_unix.cpp
)

add_executable(net_tests ${PROJECT_SOURCE_DIR}/tests/test_net_sources.cpp)
target_include_directories(net_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
find_package(Qt6 REQUIRED COMPONENTS Network)
target_link_libraries(net_tests PRIVATE wavemonix_core Qt6::Network GTest::gtest)
target_compile_definitions(net_tests PRIVATE WMX_DEVSIM="$<TARGET_FILE:wavemonix-devsim>")
add_dependencies(net_tests wavemonix-devsim)
gtest_discover_tests(net_tests DISCOVERY_TIMEOUT 60)

add_executable(net_gui_tests
  ${PROJECT_SOURCE_DIR}/tests/gui_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_net_window.cpp
)
target_include_directories(net_gui_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(net_gui_tests PRIVATE wavemonix_gui Qt6::Network GTest::gtest)
gtest_discover_tests(net_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
