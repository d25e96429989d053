# `cmake --install` to any prefix, and CPack's .deb: the program keeps its bundle layout
# (the executable with its libraries in lib/ beside it) under lib/quilo_lite, bin/ links to it.
include(GNUInstallDirs)
set(QUILO_INSTALL_BUNDLE lib/quilo_lite)

set(QUILO_BUNDLE_LIBRARIES app embedder quilo_plugin_file_selector quilo_plugin_webrtc
    quilo_plugin_window_integration quilo_plugin_media_player quilo_plugin_media_player_video
    quilo_plugin_crash_reporter quilo_plugin_url_launcher quilo_plugin_status_icon)
# The plugins find the embedder beside themselves.
set_target_properties(${QUILO_BUNDLE_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS quilo_lite RUNTIME DESTINATION ${QUILO_INSTALL_BUNDLE})
install(TARGETS ${QUILO_BUNDLE_LIBRARIES} LIBRARY DESTINATION ${QUILO_INSTALL_BUNDLE}/lib NAMELINK_SKIP)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK ../${QUILO_INSTALL_BUNDLE}/quilo_lite \"\${bin}/quilo_lite\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/quilo_lite\")
")
add_subdirectory(data)

# The Debian package: the libraries' packages come from dpkg-shlibdeps; what is loaded at run time
# (GStreamer elements, TLS for GIO, the fonts of the 26 languages) is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quilo-lite)
set(CPACK_PACKAGE_VENDOR Quilo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Parent station of the Quilo video baby monitor")
set(CPACK_PACKAGE_DESCRIPTION "See and hear your baby from this computer: live video and sound from the\nphone in the nursery, talk back, noise alerts and records.")
set(CPACK_PACKAGE_CONTACT "Quilo <${QUILO_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUILO_HOMEPAGE_URL})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${QUILO_BUNDLE_LIB_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "glib-networking, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-nice, gstreamer1.0-gtk3, gstreamer1.0-libav, gstreamer1.0-pulseaudio, fonts-noto-core, fonts-noto-cjk, fonts-noto-color-emoji")
# The status icon's library, named as well: the icon is what brings a window-less program back.
if(TARGET PkgConfig::APPINDICATOR)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libayatana-appindicator3-1")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, gstreamer1.0-plugins-ugly")
include(CPack)
