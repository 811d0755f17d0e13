# kestrova_embed(<target> NAMESPACE <ns> FILES <name>=<path> ...)
#
# Compiles each file into <target> as a constant byte array and declares, in the generated header
# <target>_embedded.hpp, `std::span<const std::uint8_t const> <ns>::<name>()` for it. The bytes are
# part of the binary, compressed (zlib unpacks them at their first use); nothing is read from disk at
# run time.
find_package(ZLIB REQUIRED)
function(kestrova_embed target)
  cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(header "${out_dir}/${target}_embedded.hpp")
  set(source "${out_dir}/${target}_embedded.cpp")
  set(inputs)
  set(pairs)
  foreach(entry IN LISTS ARG_FILES)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 path)
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND inputs "${path}")
    list(APPEND pairs "${name}=${path}")
  endforeach()
  add_custom_command(
    OUTPUT "${header}" "${source}"
    COMMAND "${CMAKE_COMMAND}" -DHEADER=${header} -DSOURCE=${source} -DNAMESPACE=${ARG_NAMESPACE}
            "-DPAIRS=${pairs}" -P "${PROJECT_SOURCE_DIR}/cmake/EmbedGenerate.cmake"
    DEPENDS ${inputs} "${PROJECT_SOURCE_DIR}/cmake/EmbedGenerate.cmake"
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${header}" "${source}")
  target_link_libraries(${target} PRIVATE ZLIB::ZLIB)
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()
