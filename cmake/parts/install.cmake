# Installing like a desktop program: the three programs, desktop entry, AppStream metadata, icons
# and man pages under the usual prefixes, and a Debian package built by CPack.
include(GNUInstallDirs)

set(WMX_APP_ID example.wavemonix.Wavemonix)
set(WMX_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(WMX_ICON_SIZES 16 22 24 32 48 64 128 256)

install(TARGETS wavemonix wavemonix-logger wavemonix-devsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${WMX_PACKAGING}/${WMX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${WMX_PACKAGING}/${WMX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${WMX_PACKAGING}/wavemonix.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Bitmap icons are drawn from the one SVG at build time, so they never drift from it.
find_program(WMX_RSVG_CONVERT rsvg-convert REQUIRED)
set(WMX_ICON_PNGS)
foreach(size IN LISTS WMX_ICON_SIZES)
  set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/wavemonix.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${WMX_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${WMX_PACKAGING}/wavemonix.svg
    DEPENDS ${WMX_PACKAGING}/wavemonix.svg
    COMMENT "Drawing the ${size}x${size} icon" VERBATIM)
  list(APPEND WMX_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Man pages go in compressed, without a time stamp, as Debian wants them.
find_program(WMX_GZIP gzip REQUIRED)
set(WMX_MAN_PAGES)
foreach(page wavemonix wavemonix-logger wavemonix-devsim)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${WMX_GZIP} -9nc ${WMX_PACKAGING}/${page}.1 > ${gz}
    DEPENDS ${WMX_PACKAGING}/${page}.1
    COMMENT "Compressing the ${page} man page")
  list(APPEND WMX_MAN_PAGES ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

add_custom_target(wavemonix_desktop_files ALL DEPENDS ${WMX_ICON_PNGS} ${WMX_MAN_PAGES})

# The window icon travels inside the program: no icon theme or SVG plugin is needed to show it.
qt_add_resources(wavemonix wavemonix_icons
  PREFIX /icons
  BASE ${PROJECT_BINARY_DIR}/icons
  FILES ${PROJECT_BINARY_DIR}/icons/16x16/wavemonix.png
        ${PROJECT_BINARY_DIR}/icons/32x32/wavemonix.png
        ${PROJECT_BINARY_DIR}/icons/48x48/wavemonix.png
        ${PROJECT_BINARY_DIR}/icons/64x64/wavemonix.png
        ${PROJECT_BINARY_DIR}/icons/256x256/wavemonix.png)

install(FILES ${WMX_PACKAGING}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/wavemonix)

# Debian package. The library dependencies come from dpkg-shlibdeps; what is loaded at run time
# without being linked (fonts for the Chinese texts) is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wavemonix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tervane)
set(CPACK_PACKAGE_CONTACT "Tervane <support@wavemonix.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial port oscilloscope and data logger")
# The summary above is the first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Wavemonix plots, measures and saves up to ten float channels that a device\n"
  "sends in binary frames on a serial line. The package also holds\n"
  "wavemonix-logger, a capture tool without a window, and wavemonix-devsim,\n"
  "a simulated device publishing a virtual serial port.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.wavemonix.example/)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei")
# Links open in the desktop's browser through xdg-open; Wayland sessions get the native platform.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
