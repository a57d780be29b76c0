# Windows builds: a module-definition file (.def) listing the plain
# functions of each DLL (those its public headers declare with the C API
# macro, exported under undecorated names), and an import library made from
# it with dlltool (<name>.lib), so that programs built with other Windows
# toolchains link the DLLs by name. The Windows suite checks each .def
# against its DLL's export table (scripts/test-windows.sh). Both land in the
# build's lib/ folder and install with the development files.
if(NOT WIN32)
  return()
endif()

find_program(ZERAVURE_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool dlltool REQUIRED)

# zeravure_windows_def(TARGET HEADER_DIR MACRO): writes lib/TARGET.def from
# the declarations "MACRO <type> <name>(" in HEADER_DIR/*.h, in header and
# line order, and builds lib/TARGET.lib from it (target TARGET_importlib,
# part of the default build).
function(zeravure_windows_def target header_dir macro)
  file(GLOB headers ${header_dir}/*.h)
  list(SORT headers)
  set(names "")
  foreach(header IN LISTS headers)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
    file(STRINGS ${header} lines REGEX "^${macro} ")
    foreach(line IN LISTS lines)
      if(line MATCHES "^${macro} [^(]*[ *&]([A-Za-z_][A-Za-z0-9_]*)\\(")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "WindowsDef.cmake: no ${macro} function in ${header_dir}")
  endif()
  set(def "; ${target}.dll: the plain functions, exported under their own names.\nLIBRARY ${target}.dll\nEXPORTS\n")
  foreach(name IN LISTS names)
    string(APPEND def "  ${name}\n")
  endforeach()
  set(def_file ${CMAKE_BINARY_DIR}/lib/${target}.def)
  file(CONFIGURE OUTPUT ${def_file} CONTENT "${def}" @ONLY)
  set(lib_file ${CMAKE_BINARY_DIR}/lib/${target}.lib)
  add_custom_command(OUTPUT ${lib_file}
    COMMAND ${ZERAVURE_DLLTOOL} --input-def ${def_file} --dllname ${target}.dll --output-lib ${lib_file}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${lib_file}.tmp ${lib_file}
    DEPENDS ${def_file} ${target}
    COMMENT "Import library ${target}.lib from ${target}.def" VERBATIM)
  add_custom_target(${target}_importlib ALL DEPENDS ${lib_file})
  install(FILES ${def_file} ${lib_file} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
endfunction()

zeravure_windows_def(zeravure ${PROJECT_SOURCE_DIR}/include/zeravure ZERAVURE_C_API)
zeravure_windows_def(deruze ${PROJECT_SOURCE_DIR}/deruze/include/deruze DERUZE_C_API)
