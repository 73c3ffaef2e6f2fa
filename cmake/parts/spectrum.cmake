# Spectrum view: the transform and its readouts (KissFFT, BSD-3) and the window that shows them.
# Debian ships the shared float build only (pkg-config name kissfft-float).
find_package(kissfft CONFIG REQUIRED COMPONENTS SHARED)
target_sources(wavemonix_core PRIVATE
  ${PROJECT_SOURCE_DIR}/views/SpectrumAnalyzer.h
  ${PROJECT_SOURCE_DIR}/views/SpectrumAnalyzer.cpp
  ${PROJECT_SOURCE_DIR}/views/SpectrumData.h
  ${PROJECT_SOURCE_DIR}/views/SpectrumData.cpp
)
target_link_libraries(wavemonix_core PRIVATE kissfft::kissfft-float)
# Its passes over the points run 120 times a second with four long spectra open: let the compiler
# vectorise them (sqrt without errno is what allows that for the magnitudes).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set_source_files_properties(${PROJECT_SOURCE_DIR}/views/SpectrumAnalyzer.cpp PROPERTIES COMPILE_OPTIONS "-O3;-fno-math-errno")
endif()
target_sources(wavemonix_gui PRIVATE
  ${PROJECT_SOURCE_DIR}/views/Spectrum.h
  ${PROJECT_SOURCE_DIR}/views/Spectrum.cpp
  ${PROJECT_SOURCE_DIR}/views/SpectrumPlot.h
  ${PROJECT_SOURCE_DIR}/views/SpectrumPlot.cpp
  ${PROJECT_SOURCE_DIR}/views/ReadoutTable.h
  ${PROJECT_SOURCE_DIR}/views/ReadoutTable.cpp
)

add_executable(spectrum_core_tests ${PROJECT_SOURCE_DIR}/tests/test_spectrum_core.cpp)
target_link_libraries(spectrum_core_tests PRIVATE wavemonix_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(spectrum_core_tests DISCOVERY_TIMEOUT 60)

add_executable(spectrum_gui_tests ${PROJECT_SOURCE_DIR}/tests/gui_main.cpp ${PROJECT_SOURCE_DIR}/tests/test_spectrum_window.cpp)
target_include_directories(spectrum_gui_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(spectrum_gui_tests PRIVATE wavemonix_gui GTest::gtest Qt6::Test)
gtest_discover_tests(spectrum_gui_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

if(WMX_BENCH)
  add_executable(bench_spectrum ${PROJECT_SOURCE_DIR}/bench/bench_spectrum.cpp)
  target_link_libraries(bench_spectrum PRIVATE wavemonix_core benchmark::benchmark)
endif()
