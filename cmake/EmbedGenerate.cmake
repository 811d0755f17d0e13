# Script mode: writes HEADER and SOURCE for the NAME=PATH list in PAIRS (see Embed.cmake).
file(WRITE "${HEADER}.tmp" "#pragma once\n#include <cstdint>\n#include <span>\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
# Each file is kept gzip-compressed and unpacked once, at its first use, into memory that lives as long
# as the process: the program carries a third of the bytes, and every caller still sees the file as it
# is (with a NUL after its last byte).
file(WRITE "${SOURCE}.tmp" [=[
#define ZLIB_CONST
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

// The file of `packed`, `size` bytes and a NUL. A file that does not unpack to its size is a broken
// build, not something to carry on with.
std::span<const std::uint8_t> unpack(std::span<const std::uint8_t> packed, std::size_t size) {
  auto* bytes = new std::uint8_t[size + 1];
  z_stream stream{};
  stream.next_in = packed.data();
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = bytes;
  stream.avail_out = static_cast<uInt>(size + 1);
  const bool whole = inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK &&
                     inflate(&stream, Z_FINISH) == Z_STREAM_END && stream.total_out == size;
  inflateEnd(&stream);
  if (!whole) std::abort();
  bytes[size] = 0;
  return {bytes, size};
}

}  // namespace
]=])
file(APPEND "${SOURCE}.tmp" "\nnamespace ${NAMESPACE} {\n")
foreach(pair IN LISTS PAIRS)
  string(FIND "${pair}" "=" eq)
  string(SUBSTRING "${pair}" 0 ${eq} name)
  math(EXPR start "${eq} + 1")
  string(SUBSTRING "${pair}" ${start} -1 path)
  set(input "${path}")
  if(path MATCHES "\\.js$")
    # Scripts go without their comment lines and indentation: the page runs the same code, and the
    # program carries a fifth less. (Our scripts have no text that spans lines.)
    file(READ "${path}" script)
    string(REGEX REPLACE "\n[ \t]*//[^\n]*" "\n" script "\n${script}")
    string(REGEX REPLACE "\n[ \t]+" "\n" script "${script}")
    string(REGEX REPLACE "\n\n+" "\n" script "${script}")
    string(REGEX REPLACE "^\n" "" script "${script}")
    set(input "${SOURCE}.script")
    file(WRITE "${input}" "${script}")
  endif()
  file(SIZE "${input}" size)
  file(ARCHIVE_CREATE OUTPUT "${SOURCE}.gz" PATHS "${input}" FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
  file(READ "${SOURCE}.gz" hex HEX)
  file(REMOVE "${SOURCE}.gz")
  if(input STREQUAL "${SOURCE}.script")
    file(REMOVE "${input}")
  endif()
  # No time in the gzip header, so that the same file always makes the same bytes.
  string(SUBSTRING "${hex}" 0 8 head)
  string(SUBSTRING "${hex}" 16 -1 tail)
  set(hex "${head}00000000${tail}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(APPEND "${HEADER}.tmp"
       "// ${path}\nstd::span<const std::uint8_t> ${name}();\n"
       "inline std::string_view ${name}_text() {\n  const auto bytes = ${name}();\n"
       "  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};\n}\n")
  file(APPEND "${SOURCE}.tmp"
       "namespace { const std::uint8_t ${name}_packed[] = {${bytes}}; }\n"
       "std::span<const std::uint8_t> ${name}() {\n"
       "  static const auto bytes = unpack(${name}_packed, ${size});\n  return bytes;\n}\n")
endforeach()
file(APPEND "${HEADER}.tmp" "}  // namespace ${NAMESPACE}\n")
file(APPEND "${SOURCE}.tmp" "}  // namespace ${NAMESPACE}\n")
file(RENAME "${HEADER}.tmp" "${HEADER}")
file(RENAME "${SOURCE}.tmp" "${SOURCE}")
