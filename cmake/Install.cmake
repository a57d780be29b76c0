# cmake --install: headers, both libraries, a CMake package
# (find_package(zeravure) gives zeravure::zeravure and zeravure::deruze) and
# the pkg-config file zeravure.pc.
include(CMakePackageConfigHelpers)

install(TARGETS zeravure deruze EXPORT zeravureTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zeravure DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/deruze/include/deruze DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(ZERAVURE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zeravure)
install(EXPORT zeravureTargets NAMESPACE zeravure:: DESTINATION ${ZERAVURE_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zeravureConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zeravureConfig.cmake INSTALL_DESTINATION ${ZERAVURE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zeravureConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zeravureConfig.cmake ${PROJECT_BINARY_DIR}/zeravureConfigVersion.cmake
  DESTINATION ${ZERAVURE_CMAKE_DIR})

# The package is relocatable: its prefix is found from the .pc file's place.
file(RELATIVE_PATH ZERAVURE_PC_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zeravure.pc.in ${PROJECT_BINARY_DIR}/zeravure.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zeravure.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
