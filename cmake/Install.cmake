# cmake --install: headers, both libraries, a CMake package
# (find_package(zeravure) gives zeravure::zeravure and zeravure::deruze), the
# pkg-config file zeravure.pc and the kwfs tool. Three components, one per
# Debian package (cmake/Package.cmake): lib (the shared libraries under their
# SONAMEs), dev (headers, unversioned links, CMake package, zeravure.pc) and
# tool (kwfs, its manual page and its bash completion).
include(CMakePackageConfigHelpers)

install(TARGETS zeravure deruze EXPORT zeravureTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lib
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zeravure DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/deruze/include/deruze DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

set(ZERAVURE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zeravure)
install(EXPORT zeravureTargets NAMESPACE zeravure:: DESTINATION ${ZERAVURE_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zeravureConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zeravureConfig.cmake INSTALL_DESTINATION ${ZERAVURE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zeravureConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zeravureConfig.cmake ${PROJECT_BINARY_DIR}/zeravureConfigVersion.cmake
  DESTINATION ${ZERAVURE_CMAKE_DIR} COMPONENT dev)

# The package is relocatable: its prefix is found from the .pc file's place.
file(RELATIVE_PATH ZERAVURE_PC_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zeravure.pc.in ${PROJECT_BINARY_DIR}/zeravure.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zeravure.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

if(TARGET kwfs)
  install(TARGETS kwfs RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  # The media commands' program, which kwfs runs for them from here.
  if(TARGET kwfs-media)
    install(TARGETS kwfs-media RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kwfs COMPONENT tool)
  endif()
  # The manual page, when the tree has one, goes in compressed, as man
  # expects on Debian.
  set(ZERAVURE_MAN_PAGE ${PROJECT_SOURCE_DIR}/docs/man/kwfs.1)
  if(EXISTS ${ZERAVURE_MAN_PAGE} AND NOT WIN32)
    set(kwfs_man_gz ${PROJECT_BINARY_DIR}/man/kwfs.1.gz)
    add_custom_command(OUTPUT ${kwfs_man_gz}
      COMMAND ${CMAKE_COMMAND} -E copy ${ZERAVURE_MAN_PAGE} ${PROJECT_BINARY_DIR}/man/kwfs.1
      COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/man/kwfs.1
      DEPENDS ${ZERAVURE_MAN_PAGE} VERBATIM)
    add_custom_target(kwfs_man ALL DEPENDS ${kwfs_man_gz})
    install(FILES ${kwfs_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  endif()
  # Bash completion, where bash-completion loads it on demand; the file is
  # named after the command it completes.
  if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/completions/kwfs.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
      RENAME kwfs COMPONENT tool)
  endif()
endif()

# Watching a fleet of recorders: the monitoring page, the alert rules and
# the timer that runs kwfs on each recorder, as examples of the kwfs package.
if(TARGET kwfs AND NOT WIN32)
  set(kwfs_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/kwfs)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/monitoring.md DESTINATION ${kwfs_doc} COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/monitoring/kwfs-rules.yml ${PROJECT_SOURCE_DIR}/docs/monitoring/kwfs-rules.test.yml
    ${PROJECT_SOURCE_DIR}/examples/systemd/kwfs-watch.service ${PROJECT_SOURCE_DIR}/examples/systemd/kwfs-watch.timer
    ${PROJECT_SOURCE_DIR}/examples/systemd/kwfs-watch.default ${PROJECT_SOURCE_DIR}/examples/systemd/expect.example
    DESTINATION ${kwfs_doc}/examples COMPONENT tool)
endif()
