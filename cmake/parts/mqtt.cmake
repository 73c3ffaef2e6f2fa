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
