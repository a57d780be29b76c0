# Embeds text files into a generated C++ header, one `static const char NAME[]`
# (the file's bytes and a closing NUL) per file. Run as a script:
#
#   cmake -DOUTPUT=HtmlAssets.h -DFILES="kHtmlPage=page.html;kHtmlScript=report.js" -P EmbedFiles.cmake
#
# Files to be inlined into <script> or <style> elements must not close them:
# a file named *.js holding "</script" or "<!--" (which changes how the rest of
# the element is read), or *.css holding "</style", fails the build rather
# than giving a page that breaks.
cmake_minimum_required(VERSION 3.25)

set(text "// Generated from ${FILES} by cmake/EmbedFiles.cmake; do not edit.\n#pragma once\n\n")
foreach(entry IN LISTS FILES)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} name)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${entry}" ${from} -1 path)
  file(READ "${path}" body)
  string(TOLOWER "${body}" lower)
  if(path MATCHES "\\.js$")
    string(FIND "${lower}" "</script" bad)
    if(bad EQUAL -1)
      string(FIND "${lower}" "<!--" bad)
    endif()
  elseif(path MATCHES "\\.css$")
    string(FIND "${lower}" "</style" bad)
  else()
    set(bad -1)
  endif()
  if(NOT bad EQUAL -1)
    message(FATAL_ERROR "${path} holds text that would end or break the element it is inlined into")
  endif()
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
  string(REGEX REPLACE "(([^,]*,){24})" "\\1\n  " hex "${hex}")
  string(APPEND text "static const char ${name}[] = {\n  ${hex}'\\0'};\n\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
