# Header-only libraries from the build machine's Debian packages. Natively
# they come through their own CMake packages. A cross build must not put
# /usr/include on its include path (the host C library would shadow the
# target's), so each library's own folder is linked into a folder of the
# build, and an imported target of the usual name points there.
function(zeravure_host_headers target)
  if(TARGET ${target})
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/host-headers/${target})
  string(REPLACE "::" "_" dir ${dir})
  foreach(entry ${ARGN})
    if(EXISTS /usr/include/${entry} AND NOT EXISTS ${dir}/${entry})
      get_filename_component(parent ${dir}/${entry} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK /usr/include/${entry} ${dir}/${entry} SYMBOLIC)
    endif()
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${dir})
endfunction()

if(CMAKE_CROSSCOMPILING)
  zeravure_host_headers(nlohmann_json::nlohmann_json nlohmann)
  zeravure_host_headers(CLI11::CLI11 CLI)
  zeravure_host_headers(date::date date)
  set(nlohmann_json_FOUND TRUE)
  set(CLI11_FOUND TRUE)
  set(date_FOUND TRUE)
else()
  find_package(nlohmann_json 3 REQUIRED)
endif()
