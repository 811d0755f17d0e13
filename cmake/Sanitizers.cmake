# Instrumented builds, each in a build folder of its own (scripts/sanitize.sh makes them):
#   address  AddressSanitizer with its leak checker, and UndefinedBehaviorSanitizer
#   thread   ThreadSanitizer
#   fuzz     the fuzz targets of fuzz/ under libFuzzer (clang only), with the sanitizers of "address";
#            every library is built with libFuzzer's coverage so that the fuzzers see into it
# Undefined behaviour is recoverable in the build, so that the runs' suppressions apply to it (an
# unrecoverable check ignores them), and the runs make it end the process (halt_on_error), as a memory
# fault does, so that no report goes unnoticed.
# Line tables only: the reports name file and line. The suites' builds are unoptimised, which halves
# their cost against -O1 (the instrumented code's optimisation is most of it) while the suites' time
# goes to the web engine and to waiting; the fuzzers are built at -O1, where their time goes.
set(KESTROVA_SANITIZE "" CACHE STRING "Instrumented build: address, thread or fuzz (empty: none)")
set_property(CACHE KESTROVA_SANITIZE PROPERTY STRINGS "" address thread fuzz)

if(KESTROVA_SANITIZE STREQUAL "")
  return()
endif()

set(sanitizers_address -fsanitize=address,undefined)
if(KESTROVA_SANITIZE STREQUAL "address")
  set(sanitizers ${sanitizers_address})
elseif(KESTROVA_SANITIZE STREQUAL "thread")
  set(sanitizers -fsanitize=thread)
elseif(KESTROVA_SANITIZE STREQUAL "fuzz")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the fuzz build needs clang's libFuzzer: configure it with CXX=clang++-19")
  endif()
  set(sanitizers ${sanitizers_address} -fsanitize=fuzzer-no-link)
else()
  message(FATAL_ERROR "KESTROVA_SANITIZE is address, thread or fuzz, not \"${KESTROVA_SANITIZE}\"")
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(line_tables -gline-tables-only)
else()
  set(line_tables -g1)
endif()
if(KESTROVA_SANITIZE STREQUAL "fuzz")
  set(optimisation -O1)
else()
  set(optimisation -O0)
endif()
add_compile_options(${sanitizers} ${optimisation} ${line_tables} -fno-omit-frame-pointer)
add_link_options(${sanitizers})
# LLVM's linker links the instrumented programs in a third of the time that the system's takes.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KESTROVA_HAS_LLD)
if(KESTROVA_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()
