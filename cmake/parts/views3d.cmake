# Cube, attitude indicator and 3D point chart: widget-free geometry in the core, windows in the GUI.
target_sources(wavemonix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/views/CubeScene.cpp
  ${PROJECT_SOURCE_DIR}/views/AttitudeModel.cpp
  ${PROJECT_SOURCE_DIR}/views/PointSeries3D.cpp
  ${PROJECT_SOURCE_DIR}/views/PointChartView.cpp
)

find_package(Qt6 REQUIRED COMPONENTS OpenGL OpenGLWidgets)
target_sources(wavemonix_gui PRIVATE
  ${PROJECT_SOURCE_DIR}/views/ExtensionView.h
  ${PROJECT_SOURCE_DIR}/views/ExtensionView.cpp
  ${PROJECT_SOURCE_DIR}/views/View_3D.cpp
  ${PROJECT_SOURCE_DIR}/views/Air.cpp
  ${PROJECT_SOURCE_DIR}/views/Chart_3D.cpp
  ${PROJECT_SOURCE_DIR}/views/OnOffSlider.cpp
  ${PROJECT_SOURCE_DIR}/views/PointChartPainter.cpp
  ${PROJECT_SOURCE_DIR}/views/PacedRepaint.h
)
target_link_libraries(wavemonix_gui PUBLIC Qt6::OpenGL Qt6::OpenGLWidgets)

add_executable(views3d_core_tests ${PROJECT_SOURCE_DIR}/tests/test_views3d_core.cpp)
target_link_libraries(views3d_core_tests PRIVATE wavemonix_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(views3d_core_tests DISCOVERY_TIMEOUT 60)

add_executable(views3d_gui_tests ${PROJECT_SOURCE_DIR}/tests/gui_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_views3d_widgets.cpp)
target_link_libraries(views3d_gui_tests PRIVATE wavemonix_gui Qt6::Test GTest::gtest)
gtest_discover_tests(views3d_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The cube needs real GL: an X server (Xvfb in CI); without a display these tests skip.
add_executable(views3d_gl_tests ${PROJECT_SOURCE_DIR}/tests/test_views3d_gl.cpp)
target_link_libraries(views3d_gl_tests PRIVATE wavemonix_gui Qt6::Test GTest::gtest)
gtest_discover_tests(views3d_gl_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb")

if(WMX_BENCH)
  add_executable(bench_pointchart ${PROJECT_SOURCE_DIR}/bench/bench_pointchart.cpp ${PROJECT_SOURCE_DIR}/bench/qt_bench_main.cpp)
  target_link_libraries(bench_pointchart PRIVATE wavemonix_gui benchmark::benchmark)
endif()
