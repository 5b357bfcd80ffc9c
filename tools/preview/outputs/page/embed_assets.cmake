# Writes a C++ header that holds each of the page's files as a byte array (no string literal, so no
# compiler's literal length limit), with line ends made LF so every checkout gives the same bytes.
#   cmake -DOUTPUT=header.h -DFILES="a.css;b.js" -P embed_assets.cmake
set(text "// Generated from tools/preview/outputs/page/ at build time. Do not edit.\n#pragma once\n\n#include <string_view>\n\nnamespace yppreview::page_assets {\n")
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  string(MAKE_C_IDENTIFIER "${name}" id)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPLACE "0x0d," "" bytes "${bytes}")
  string(REGEX REPLACE "0x([89a-f][0-9a-f])," "'\\\\x\\1'," bytes "${bytes}")  # a char literal: no narrowing
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND text "inline constexpr char ${id}_bytes[] = {\n${bytes}0x00};\n"
                     "inline constexpr std::string_view ${id}{${id}_bytes, sizeof ${id}_bytes - 1};\n")
endforeach()
string(APPEND text "}  // namespace yppreview::page_assets\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
