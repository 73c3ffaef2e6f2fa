# Application shell: first-start agreement, About window, uninstall.
target_sources(wavemonix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/app/AgreementText.cpp
  ${PROJECT_SOURCE_DIR}/uninstall/Uninstall.cpp
)
if(WIN32)
  target_sources(wavemonix_core PRIVATE ${PROJECT_SOURCE_DIR}/uninstall/Uninstall_win.cpp)
else()
  target_sources(wavemonix_core PRIVATE ${PROJECT_SOURCE_DIR}/uninstall/Uninstall_unix.cpp)
endif()
target_sources(wavemonix_gui PRIVATE
  ${PROJECT_SOURCE_DIR}/app/Agreement.cpp
  ${PROJECT_SOURCE_DIR}/app/About.cpp
  ${PROJECT_SOURCE_DIR}/uninstall/Delete_Me_Form.cpp
)

add_executable(shell_core_tests
  ${PROJECT_SOURCE_DIR}/tests/test_agreement_text.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_uninstall_core.cpp
)
target_link_libraries(shell_core_tests PRIVATE wavemonix_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(shell_core_tests DISCOVERY_TIMEOUT 60)

add_executable(shell_gui_tests
  ${PROJECT_SOURCE_DIR}/tests/gui_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_agreement.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_uninstall.cpp
)
target_include_directories(shell_gui_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(shell_gui_tests PRIVATE wavemonix_gui Qt6::Test GTest::gtest)
gtest_discover_tests(shell_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
