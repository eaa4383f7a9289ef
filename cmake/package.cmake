# The Debian package (`cmake --build build --target package` → build/lirra_<version>_amd64.deb):
# the program, its desktop entry, the configuration's PNG icons in the hicolor theme, AppStream
# metadata, and the documentation files Debian asks for. Names and texts come from the identity
# (cmake/identity.cmake) and from packaging/.
include(GNUInstallDirs)
set(lirra_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(lirra_generated ${PROJECT_BINARY_DIR}/packaging)

set(LIRRA_MAKER "Ostrel")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ostrel <packages@ostrel.ca>")
# The day of this version's release, in the metadata and in the changelog.
set(LIRRA_RELEASE_DATE 2026-12-16)
set(LIRRA_RELEASE_DATE_RFC2822 "Wed, 16 Dec 2026 00:00:00 +0000")
# GTK names every window's class after the program name, which the shell sets to the identifier.
set(LIRRA_WM_CLASS ${LIRRA_IDENTIFIER})

# The long description, wrapped for the control file; the other files take it as one paragraph.
file(READ ${lirra_packaging}/description.txt lirra_description_wrapped)
string(STRIP "${lirra_description_wrapped}" lirra_description_wrapped)
string(REPLACE "\n" " " LIRRA_LONG_DESCRIPTION "${lirra_description_wrapped}")

install(TARGETS lirra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${lirra_packaging}/desktop-entry.in
               ${lirra_generated}/${LIRRA_IDENTIFIER}.desktop @ONLY)
install(FILES ${lirra_generated}/${LIRRA_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file(${lirra_packaging}/metainfo.xml.in
               ${lirra_generated}/${LIRRA_IDENTIFIER}.metainfo.xml @ONLY)
install(FILES ${lirra_generated}/${LIRRA_IDENTIFIER}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The bundle's PNG icons, each in the theme folder its name gives ("128x128@2x.png" is the 128 x 128
# icon at scale 2); its pixel size must agree.
file(READ ${PROJECT_SOURCE_DIR}/config/app.json lirra_config_text)
string(JSON lirra_icon_count LENGTH ${lirra_config_text} bundle_icons)
math(EXPR lirra_last_icon "${lirra_icon_count} - 1")
foreach(i RANGE ${lirra_last_icon})
  string(JSON icon GET ${lirra_config_text} bundle_icons ${i})
  if(NOT icon MATCHES "([0-9]+)x([0-9]+)(@([0-9]+)x)?\\.png$")
    continue()
  endif()
  set(size ${CMAKE_MATCH_1}x${CMAKE_MATCH_2})
  set(scale 1)
  if(CMAKE_MATCH_4)
    set(scale ${CMAKE_MATCH_4})
    set(theme_dir ${size}@${scale})
  else()
    set(theme_dir ${size})
  endif()
  math(EXPR want_w "${CMAKE_MATCH_1} * ${scale}")
  math(EXPR want_h "${CMAKE_MATCH_2} * ${scale}")
  set(path ${PROJECT_SOURCE_DIR}/config/${icon})
  file(READ ${path} header OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING ${header} 0 8 w)
  string(SUBSTRING ${header} 8 8 h)
  math(EXPR w "0x${w}")
  math(EXPR h "0x${h}")
  if(NOT w EQUAL want_w OR NOT h EQUAL want_h)
    message(FATAL_ERROR "${icon} is ${w} x ${h} pixels, not ${want_w} x ${want_h}")
  endif()
  install(FILES ${path} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${theme_dir}/apps
          RENAME ${LIRRA_IDENTIFIER}.png)
endforeach()

# Debian's documentation files: the changelog, the copyright notice, the manual page (the
# compressed ones as Debian wants them: gzip -9, no name or time stamp inside).
configure_file(${lirra_packaging}/changelog.in ${lirra_generated}/changelog @ONLY)
configure_file(${lirra_packaging}/lirra.1.in ${lirra_generated}/lirra.1 @ONLY)
set(lirra_compressed)
foreach(name changelog lirra.1)
  add_custom_command(
    OUTPUT ${lirra_generated}/${name}.gz
    COMMAND gzip -9nc ${lirra_generated}/${name} > ${lirra_generated}/${name}.gz
    DEPENDS ${lirra_generated}/${name}
    VERBATIM)
  list(APPEND lirra_compressed ${lirra_generated}/${name}.gz)
endforeach()
add_custom_target(lirra_package_docs ALL DEPENDS ${lirra_compressed})
install(FILES ${lirra_generated}/changelog.gz ${lirra_packaging}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lirra)
install(FILES ${lirra_generated}/lirra.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lirra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${LIRRA_MAKER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${LIRRA_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis is the summary; CPack indents the extended description's lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${lirra_description_wrapped}")
# Libraries from the program's links (dpkg-shlibdeps), then what it needs without linking it: a
# PulseAudio server for the microphone (PipeWire's serves the same protocol), software OpenGL for
# WebKit's compositing where there is no GPU driver, and GStreamer's elements that play the
# recordings in the report (WAV parsing, output to the sound server).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "pulseaudio | pipewire-pulse, libgl1-mesa-dri, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio")
include(CPack)
