# Installation into the usual places of a Linux desktop, and the Debian package of it (CPack):
#   bin/mervo2                          the program
#   lib/mervo2/                         its libraries (app, the plug-in, the media module)
#   share/applications/<id>.desktop     the menu entry, also the handler of invitation links
#   share/icons/hicolor/<n>x<n>/apps/   the icon theme's images of the application icon
#   share/metainfo/<id>.metainfo.xml    the AppStream description for software centres
include(GNUInstallDirs)

# The operating system hands links of the invitation links' scheme to the program.
if(NOT MERVO_INVITATION_LINK_BASE MATCHES "^([A-Za-z][A-Za-z0-9+.-]*):")
  message(FATAL_ERROR "MERVO_INVITATION_LINK_BASE has no URL scheme")
endif()
string(TOLOWER "${CMAKE_MATCH_1}" MERVO_INVITATION_SCHEME)

# Honours SOURCE_DATE_EPOCH, so that a package build is reproducible.
string(TIMESTAMP MERVO_RELEASE_DATE "%Y-%m-%d" UTC)

set(MERVO_DESKTOP_DIR "${PROJECT_BINARY_DIR}/desktop")
configure_file(${PROJECT_SOURCE_DIR}/host/linux/mervo2.desktop.in
               ${MERVO_DESKTOP_DIR}/${MERVO_APP_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/host/linux/mervo2.metainfo.xml.in
               ${MERVO_DESKTOP_DIR}/${MERVO_APP_ID}.metainfo.xml @ONLY)

set(_mervo_app_icon ${PROJECT_SOURCE_DIR}/assets/rsrc/images/appIcons/app_icon.png)
set(_mervo_icon_sizes 16 24 32 48 64 128 256)
set(_mervo_icon_files)
foreach(_size IN LISTS _mervo_icon_sizes)
  list(APPEND _mervo_icon_files
       ${MERVO_DESKTOP_DIR}/icons/${_size}x${_size}/apps/${MERVO_APP_ID}.png)
endforeach()
# Debian's interpreter, which has PIL (python3-pil), as for the fonts.
find_program(MERVO_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
add_custom_command(
  OUTPUT ${_mervo_icon_files}
  COMMAND ${MERVO_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/make-linux-icons
          ${_mervo_app_icon} ${MERVO_DESKTOP_DIR}/icons ${MERVO_APP_ID}
  DEPENDS ${_mervo_app_icon} ${PROJECT_SOURCE_DIR}/scripts/make-linux-icons
  COMMENT "Scaling the application icon for the icon theme"
  VERBATIM)
add_custom_target(mervo_desktop_icons ALL DEPENDS ${_mervo_icon_files})

# The libraries stay private to the program, beside each other (the media module is looked up
# beside the application library, and so are the network, phone number, zip, keyring and
# positioning modules).
set(MERVO_INSTALL_LIBDIR "${CMAKE_INSTALL_LIBDIR}/mervo2")
set_target_properties(mervo2 PROPERTIES INSTALL_RPATH "$ORIGIN/../${MERVO_INSTALL_LIBDIR}")
set_target_properties(app orvano_plugin mervo_media mervo_network mervo_phone_number mervo_zip
                      PROPERTIES INSTALL_RPATH "$ORIGIN")
if(TARGET mervo_keyring)
  set_target_properties(mervo_keyring mervo_positioning PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS mervo_keyring mervo_positioning LIBRARY DESTINATION ${MERVO_INSTALL_LIBDIR}
          COMPONENT program)
endif()
install(TARGETS mervo2 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(TARGETS app orvano_plugin LIBRARY DESTINATION ${MERVO_INSTALL_LIBDIR} COMPONENT program
        NAMELINK_SKIP)
install(TARGETS mervo_media mervo_network mervo_phone_number mervo_zip
        LIBRARY DESTINATION ${MERVO_INSTALL_LIBDIR} COMPONENT program)
install(FILES ${MERVO_DESKTOP_DIR}/${MERVO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
install(FILES ${MERVO_DESKTOP_DIR}/${MERVO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)
install(DIRECTORY ${MERVO_DESKTOP_DIR}/icons/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT program)

# The Debian package: `cpack -G DEB` in a release build (scripts/package). Its dependencies are
# found from the libraries the program links (dpkg-shlibdeps), plus what Qt loads at run time.
set(CPACK_PACKAGE_NAME "mervo2")
set(CPACK_PACKAGE_VENDOR "${MERVO_MAKER_COMPANY}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${MERVO_DISPLAY_NAME}: end-to-end encrypted messenger")
set(CPACK_PACKAGE_CONTACT "${MERVO_SUPPORT_EMAIL}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "mervo2")
set(CPACK_COMPONENTS_ALL program)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${MERVO_BUILD_NUMBER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${MERVO_MAKER_DOMAIN}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_INSTALL_PREFIX}/${MERVO_INSTALL_LIBDIR}")
# Loaded by Qt, not linked: the image formats beyond PNG and JPEG (the web views' helper process
# comes with their library's dependencies); Wayland and link opening where the desktop wants them,
# the position source with the service behind it, and the face of Chinese, Japanese and Korean
# characters.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-wayland, xdg-utils, libqt6positioning6-plugins, geoclue-2.0, fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
include(CPack)
