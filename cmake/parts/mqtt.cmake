# MQTT: a broker topic as a source (mqtt://HOST:PORT/TOPIC) and publishing the decoded frames,
# through libmosquitto (EPL-2.0/EDL-1.0).
find_package(PkgConfig REQUIRED)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
target_sources(wavemonix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/acquisition/MqttLink.h
  ${PROJECT_SOURCE_DIR}/acquisition/MqttLink.cpp
  ${PROJECT_SOURCE_DIR}/acquisition/MqttPort.h
  ${PROJECT_SOURCE_DIR}/acquisition/MqttPort.cpp
  ${PROJECT_SOURCE_DIR}/acquisition/MqttPublisher.h
  ${PROJECT_SOURCE_DIR}/acquisition/MqttPublisher.cpp
)
target_link_libraries(wavemonix_core PUBLIC PkgConfig::MOSQUITTO)

add_executable(mqtt_tests ${PROJECT_SOURCE_DIR}/tests/test_mqtt.cpp)
target_include_directories(mqtt_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
find_package(Qt6 REQUIRED COMPONENTS Network)
target_link_libraries(mqtt_tests PRIVATE wavemonix_core Qt6::Network GTest::gtest)
target_compile_definitions(mqtt_tests PRIVATE WMX_DEVSIM="$<TARGET_FILE:wavemonix-devsim>"
                                              WMX_LOGGER="$<TARGET_FILE:wavemonix-logger>")
add_dependencies(mqtt_tests wavemonix-devsim wavemonix-logger)
gtest_discover_tests(mqtt_tests DISCOVERY_TIMEOUT 60)

# The window's side: the link submenu's publish items and their settings dialog.
target_sources(wavemonix_gui PRIVATE ${PROJECT_SOURCE_DIR}/acquisition/MqttTools.cpp)

add_executable(mqtt_gui_tests
  ${PROJECT_SOURCE_DIR}/tests/gui_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_mqtt_window.cpp
)
target_include_directories(mqtt_gui_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(mqtt_gui_tests PRIVATE wavemonix_gui Qt6::Network GTest::gtest)
gtest_discover_tests(mqtt_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
