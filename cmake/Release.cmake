# Release builds: no code or data that nothing reaches, and link-time optimisation where the toolchain
# has it. Other build types (the tests', the sanitizers') keep their own flags.
include(CheckIPOSupported)
check_ipo_supported(RESULT KESTROVA_LTO_SUPPORTED OUTPUT KESTROVA_LTO_ERROR LANGUAGES CXX)
option(KESTROVA_RELEASE_LTO "Link-time optimisation in release builds" ${KESTROVA_LTO_SUPPORTED})
if(KESTROVA_RELEASE_LTO)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON)
endif()
# -O2 rather than CMake's -O3: a smaller program, and GCC 12 at -O3 warns falsely (-Wrestrict) inside
# std::string.
foreach(language C CXX)
  string(REPLACE "-O3" "-O2" CMAKE_${language}_FLAGS_RELEASE "${CMAKE_${language}_FLAGS_RELEASE}")
endforeach()
set(KESTROVA_RELEASE_CONFIGS "$<CONFIG:Release,MinSizeRel>")
add_compile_options("$<${KESTROVA_RELEASE_CONFIGS}:-ffunction-sections;-fdata-sections>")
add_link_options("$<${KESTROVA_RELEASE_CONFIGS}:LINKER:--gc-sections>")

# kestrova_no_export_dynamic(<imported target>...): drops the --export-dynamic that gmodule's
# pkg-config flags pass on. Nothing looks up our program's own symbols (the engine and GTK load their
# modules by file; crash reports name files and offsets), and exporting every symbol of the program
# keeps them all in its dynamic symbol table, in every build type.
function(kestrova_no_export_dynamic)
  foreach(target IN LISTS ARGN)
    get_target_property(options ${target} INTERFACE_LINK_OPTIONS)
    if(options)
      list(FILTER options EXCLUDE REGEX "^(-Wl,)?(--export-dynamic|-export-dynamic|-rdynamic|-E)$")
      set_target_properties(${target} PROPERTIES INTERFACE_LINK_OPTIONS "${options}")
    endif()
  endforeach()
endfunction()
