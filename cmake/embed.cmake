# Writes OUT, a C++ source with the bytes of each file of FILES (paths
# relative to ROOT), so that the program carries the files it installs:
#   cmake -DROOT=<dir> -DOUT=<file.cc> "-DFILES=a;b" -P cmake/embed.cmake
# Each byte becomes a \xHH escape in a string literal: the table is constant
# data, with no initialiser run at start-up.
set(body "")
foreach(rel IN LISTS FILES)
  file(READ "${ROOT}/${rel}" hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR size "${n} / 2")
  # One literal per 32 bytes, joined by the compiler.
  string(REPEAT "[0-9a-f]" 64 chunk)
  string(REGEX REPLACE "(${chunk})" "\\1\n" lines "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" lines "${lines}")
  string(REGEX REPLACE "\n$" "" lines "${lines}")
  string(REPLACE "\n" "\"\n    \"" lines "${lines}")
  set(lines "    \"${lines}\"\n")
  if(size EQUAL 0)
    set(lines "    \"\"\n")
  endif()
  string(APPEND body "    {\"${rel}\",\n   std::string_view(\n${lines}    , ${size})},\n")
endforeach()
set(text "// Generated from the files it names by cmake/embed.cmake: do not edit.
#include \"install/shipped.h\"

namespace quarvo {

namespace {

constexpr shippedFile kFiles[] = {
${body}};

}  // namespace

std::span<const shippedFile> shippedFiles() { return kFiles; }

}  // namespace quarvo
")
# Written only when it changes, so that nothing rebuilds for nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
