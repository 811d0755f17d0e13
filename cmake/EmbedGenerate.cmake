# Script mode: writes HEADER and SOURCE for the NAME=PATH list in PAIRS (see Embed.cmake).
file(WRITE "${HEADER}.tmp" "#pragma once\n#include <cstdint>\n#include <span>\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
file(WRITE "${SOURCE}.tmp" "#include <cstdint>\n#include <span>\n\nnamespace ${NAMESPACE} {\n")
foreach(pair IN LISTS PAIRS)
  string(FIND "${pair}" "=" eq)
  string(SUBSTRING "${pair}" 0 ${eq} name)
  math(EXPR start "${eq} + 1")
  string(SUBSTRING "${pair}" ${start} -1 path)
  if(path MATCHES "\\.js$")
    # Scripts go without their comment lines and indentation: the page runs the same code, and the
    # program carries a fifth less. (Our scripts have no text that spans lines.)
    file(READ "${path}" script)
    string(REGEX REPLACE "\n[ \t]*//[^\n]*" "\n" script "\n${script}")
    string(REGEX REPLACE "\n[ \t]+" "\n" script "${script}")
    string(REGEX REPLACE "\n\n+" "\n" script "${script}")
    string(REGEX REPLACE "^\n" "" script "${script}")
    file(WRITE "${SOURCE}.script" "${script}")
    file(READ "${SOURCE}.script" hex HEX)
    file(REMOVE "${SOURCE}.script")
  else()
    file(READ "${path}" hex HEX)
  endif()
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(APPEND "${HEADER}.tmp"
       "// ${path}\nstd::span<const std::uint8_t> ${name}();\n"
       "inline std::string_view ${name}_text() {\n  const auto bytes = ${name}();\n"
       "  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};\n}\n")
  file(APPEND "${SOURCE}.tmp"
       "namespace { alignas(16) const std::uint8_t ${name}_bytes[${size} + 1] = {${bytes}0}; }\n"
       "std::span<const std::uint8_t> ${name}() { return {${name}_bytes, ${size}}; }\n")
endforeach()
file(APPEND "${HEADER}.tmp" "}  // namespace ${NAMESPACE}\n")
file(APPEND "${SOURCE}.tmp" "}  // namespace ${NAMESPACE}\n")
file(RENAME "${HEADER}.tmp" "${HEADER}")
file(RENAME "${SOURCE}.tmp" "${SOURCE}")
