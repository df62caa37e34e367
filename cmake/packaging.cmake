# Desktop integration (menu entry, icon, AppStream metadata, manual page) and
# the Debian package: cpack -G DEB in a configured build folder, or
# scripts/package.sh.
set(TRACELUX_HOMEPAGE "https://tracelux.dev" CACHE STRING
    "Project web site; software centres show <site>/screenshot.png (docs/screenshot.png)")

set(res ${PROJECT_SOURCE_DIR}/resources)
set(gen ${CMAKE_BINARY_DIR}/resources)
configure_file(${res}/tracelux.desktop.in ${gen}/${TRACELUX_APP_ID}.desktop @ONLY)
configure_file(${res}/tracelux.metainfo.xml.in ${gen}/${TRACELUX_APP_ID}.metainfo.xml @ONLY)
configure_file(${res}/tracelux.1.in ${gen}/tracelux.1 @ONLY)

# Manual page and changelog compressed as Debian expects (no time stamp inside).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
foreach(pair "${gen}/tracelux.1|${gen}/tracelux.1.gz" "${res}/debian/changelog|${gen}/changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 in)
  list(GET pair 1 out)
  add_custom_command(OUTPUT ${out}
    COMMAND sh -c "${GZIP_EXECUTABLE} -9 -n -c \"$1\" > \"$2\"" gzip ${in} ${out}
    DEPENDS ${in} VERBATIM)
  list(APPEND compressed ${out})
endforeach()
add_custom_target(desktop_files ALL DEPENDS ${compressed})

install(FILES ${gen}/${TRACELUX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${res}/tracelux.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TRACELUX_APP_ID}.svg)
# Raster icons beside the SVG, for menus and docks that do not draw SVG
# (made from tracelux.svg; redraw them when it changes).
foreach(size 48 128 256)
  install(FILES ${res}/icons/tracelux-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${TRACELUX_APP_ID}.png)
endforeach()
install(FILES ${gen}/${TRACELUX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${gen}/tracelux.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${res}/debian/copyright ${gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- Debian package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tracelux)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The TRACELUX developers <${TRACELUX_SUPPORT_EMAIL}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tracelux_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TRACELUX_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "audio analyzer styled as a small bench instrument
TRACELUX shows a stereo signal on a CRT-style display that stays on top of
other windows: scope, log-frequency spectrum, goniometer with correlation,
level and loudness meters (ITU-R BS.1770) and harmonics with THD and THD+N.
It analyses what the computer plays, one input device, audio shared through
the desktop's screen-sharing service (Capture) or its own tone generator,
through the PulseAudio (or PipeWire) sound server.")
# Libraries from what the binaries link (dpkg-shlibdeps), plus what the page
# needs at run time: GStreamer's audio plugins play its Web Audio output.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio")
# xdg-desktop-portal: the screen-sharing service behind Capture.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libglib2.0-bin, xdg-desktop-portal")
include(CPack)
