include(CMakePackageConfigHelpers)

install(TARGETS kxvideo EXPORT KXVideoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/kxvideo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/kxvideo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(EXPORT KXVideoTargets NAMESPACE KXVideo:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KXVideo)

configure_package_config_file(cmake/KXVideoConfig.cmake.in
  "${CMAKE_CURRENT_BINARY_DIR}/KXVideoConfig.cmake"
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KXVideo)
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/KXVideoConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/KXVideoConfig.cmake"
              "${CMAKE_CURRENT_BINARY_DIR}/KXVideoConfigVersion.cmake"
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KXVideo)

configure_file(cmake/kxvideo.pc.in "${CMAKE_CURRENT_BINARY_DIR}/kxvideo.pc" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/kxvideo.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(KXV_BUILD_TOOLS)
  install(TARGETS kxvideo_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
