# Debian packages with CPack (make package): libzeravure1, libzeravure-dev and
# kwfs, one per install component (cmake/Install.cmake). Dependencies on
# system libraries are computed from the binaries by dpkg-shlibdeps; the
# dependencies among the three packages come from the components. Meant for a
# build configured with CMAKE_INSTALL_PREFIX=/usr (the Makefile's package
# build), so that the libraries land in Debian's multiarch folder.
if(WIN32)
  return()
endif()

set(ZERAVURE_DEB_VERSION ${PROJECT_VERSION})
# The address is a placeholder until the project has a real one.
set(ZERAVURE_DEB_MAINTAINER "zeravure developers <maintainers@zeravure.invalid>" CACHE STRING
  "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zeravure)
set(CPACK_PACKAGE_VENDOR "zeravure developers")
set(CPACK_PACKAGE_VERSION ${ZERAVURE_DEB_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZERAVURE_DEB_MAINTAINER})
# Each package's own description below opens with its synopsis line; an
# empty summary keeps CPack from putting the project's in front of it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lib dev tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZERAVURE_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are found in the build, not on the system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libzeravure${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# A shlibs file, so that programs built against the libraries depend on this
# version or a later one; only the lib package holds shared objects.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ldconfig runs through dpkg's trigger. The empty postinst and postrm stop
# CPack from writing scripts that call ldconfig directly; DebTidy.cmake then
# takes them out of the package and adds its symbols file.
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
  ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
  ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebTidy.cmake)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libzeravure-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME kwfs)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)

# Each package carries the copyright file and the changelog where Debian
# expects them (/usr/share/doc/<package>/). The changelog's date is
# SOURCE_DATE_EPOCH when it is set, else the time of the last commit, so
# that two builds of one commit give the same packages.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct OUTPUT_VARIABLE zeravure_commit_time
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE zeravure_git)
  if(zeravure_git EQUAL 0 AND zeravure_commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${zeravure_commit_time})
  endif()
endif()
string(TIMESTAMP ZERAVURE_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(zeravure_deb_doc ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${zeravure_deb_doc}/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${zeravure_deb_doc}/changelog RESULT_VARIABLE zeravure_gzip)
if(NOT zeravure_gzip EQUAL 0)
  message(FATAL_ERROR "Package.cmake: gzip failed on the package changelog")
endif()
foreach(comp lib dev tool)
  string(TOUPPER ${comp} COMP)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${zeravure_deb_doc}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${COMP}_PACKAGE_NAME} COMPONENT ${comp})
endforeach()
# The tool's manual and the JSON Schemas of its --json outputs.
install(FILES ${PROJECT_SOURCE_DIR}/docs/kwfs.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kwfs COMPONENT tool)
file(GLOB zeravure_schemas ${PROJECT_SOURCE_DIR}/docs/schema/*.json)
install(FILES ${zeravure_schemas} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kwfs/schema COMPONENT tool)

set(CPACK_DEBIAN_LIB_DESCRIPTION "kwfs recorder file system base library
zeravure names disks, streams and recorded files of a kwfs recorder file
system, turns file records into descriptors with kwfs URIs, merges recorded
time into disjoint spans, keeps typed search results in time order and
parses smart analytics packets.
.
This package holds the shared libraries libzeravure and libderuze.")
set(CPACK_DEBIAN_DEV_DESCRIPTION "kwfs recorder file system base library (development files)
zeravure names disks, streams and recorded files of a kwfs recorder file
system, turns file records into descriptors with kwfs URIs, merges recorded
time into disjoint spans, keeps typed search results in time order and
parses smart analytics packets.
.
This package holds the headers, the unversioned library links, the CMake
package (find_package(zeravure)) and the pkg-config file zeravure.pc.")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "show what a kwfs recording tree holds and where its gaps are
The kwfs tool scans a kwfs recording tree and reports what is recorded on
each channel and stream, where the gaps and overlaps are, how much each disk
holds and how many days are retained. It also decodes recording file names,
disk names, kwfs URIs and smart analytics packets.
.
This package holds the kwfs program, its manual page, its bash completion,
and in /usr/share/doc/kwfs the full manual and the JSON Schemas of its
outputs.")

include(CPack)

cpack_add_component(lib DISPLAY_NAME "kwfs base library")
cpack_add_component(dev DISPLAY_NAME "kwfs base library: development files" DEPENDS lib)
cpack_add_component(tool DISPLAY_NAME "kwfs recording tree tool" DEPENDS lib)
