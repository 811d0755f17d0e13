# Release builds: no code or data that nothing reaches, and link-time optimisation where the toolchain
# has it. Other build types (the tests', the sanitizers') keep their own flags.
include(CheckIPOSupported)
check_ipo_supported(RESULT KESTROVA_LTO_SUPPORTED OUTPUT KESTROVA_LTO_ERROR LANGUAGES CXX)
option(KESTROVA_RELEASE_LTO "Link-time optimisation in release builds" ${KESTROVA_LTO_SUPPORTED})
if(KESTROVA_RELEASE_LTO)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON)
endif()
# -Os rather than CMake's -O3: the program is mostly glue between the page and the desktop, whose speed
# is that of the libraries it calls; the few files where a page call's own time goes also inline the
# small functions that a call runs through (kestrova_hot_code). (GCC 12 at -O3 also warns falsely,
# -Wrestrict, inside std::string.)
foreach(language C CXX)
  string(REPLACE "-O3" "-Os" CMAKE_${language}_FLAGS_RELEASE "${CMAKE_${language}_FLAGS_RELEASE}")
endforeach()
set(KESTROVA_RELEASE_CONFIGS "$<CONFIG:Release,MinSizeRel>")
add_compile_options("$<${KESTROVA_RELEASE_CONFIGS}:-ffunction-sections;-fdata-sections>")
add_link_options("$<${KESTROVA_RELEASE_CONFIGS}:LINKER:--gc-sections>")
# Relative relocations packed into a bitmap (DT_RELR, binutils 2.38 and glibc 2.36): a position-
# independent program otherwise carries 24 bytes for each address in its data.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" KESTROVA_LINKER_PACKS_RELOCS)
if(KESTROVA_LINKER_PACKS_RELOCS)
  add_link_options("$<${KESTROVA_RELEASE_CONFIGS}:LINKER:-z,pack-relative-relocs>")
endif()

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

# kestrova_hot_code(<target> SOURCES <file>...): the files of a page call's path (reading its
# arguments and address, the authority's check, the commands that every page sends). -Os inlines only
# what makes the code smaller, so a call would go through the string, JSON and container members it
# uses as calls of their own; these files inline every function that adds at most 30 instructions
# where it is called: -O2 would take up to 2 % fewer instructions per call and 16 KB more. What of
# them is not on a call's path (refusals, start-up) is marked [[gnu::cold]]. They stay outside
# link-time optimisation, which would otherwise merge the header functions that they share with the
# rest into one body without that inlining, or inline as much across the whole program.
function(kestrova_hot_code target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set_property(SOURCE ${ARG_SOURCES} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
               "$<$<CONFIG:Release>:--param=max-inline-insns-size=30;-fno-lto>")
endfunction()
