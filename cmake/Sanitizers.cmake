# Instrumented builds, each in a build folder of its own (scripts/sanitize.sh makes them):
#   address  AddressSanitizer with its leak checker, and UndefinedBehaviorSanitizer
#   thread   ThreadSanitizer
# KESTROVA_FUZZERS (clang, with "address") adds the fuzz targets of fuzz/ under libFuzzer: every
# library then carries libFuzzer's coverage, so that the fuzzers see into it, and the suites of the
# same build run on that code too, so one build serves both.
# Undefined behaviour is recoverable in the build, so that the runs' suppressions apply to it (an
# unrecoverable check ignores them), and the runs make it end the process (halt_on_error), as a memory
# fault does, so that no report goes unnoticed.
# Unoptimised, with line tables only: the reports name file and line, and the build costs half of
# what it does at -O1 (the instrumented code's optimisation is most of it), while the suites' time goes
# to the web engine and to waiting.
set(KESTROVA_SANITIZE "" CACHE STRING "Instrumented build: address or thread (empty: none)")
set_property(CACHE KESTROVA_SANITIZE PROPERTY STRINGS "" address thread)
option(KESTROVA_FUZZERS "Build the fuzz targets (clang, KESTROVA_SANITIZE=address)" OFF)

if(KESTROVA_SANITIZE STREQUAL "")
  if(KESTROVA_FUZZERS)
    message(FATAL_ERROR "the fuzz targets are built with KESTROVA_SANITIZE=address")
  endif()
  return()
endif()

if(KESTROVA_SANITIZE STREQUAL "address")
  set(sanitizers -fsanitize=address,undefined)
elseif(KESTROVA_SANITIZE STREQUAL "thread")
  set(sanitizers -fsanitize=thread)
else()
  message(FATAL_ERROR "KESTROVA_SANITIZE is address or thread, not \"${KESTROVA_SANITIZE}\"")
endif()
if(KESTROVA_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT KESTROVA_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "the fuzz targets need clang's libFuzzer and KESTROVA_SANITIZE=address: "
                        "configure with CXX=clang++-19")
  endif()
  list(APPEND sanitizers -fsanitize=fuzzer-no-link)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(line_tables -gline-tables-only)
else()
  set(line_tables -g1)
endif()
add_compile_options(${sanitizers} -O0 ${line_tables} -fno-omit-frame-pointer)
add_link_options(${sanitizers})
# LLVM's linker links the instrumented programs in a third of the time that the system's takes.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KESTROVA_HAS_LLD)
if(KESTROVA_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()
