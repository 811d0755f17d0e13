# Project warnings for our own targets only; third-party headers come in as system includes.
set(KESTROVA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference -Wdouble-promotion)
if(KESTROVA_WERROR)
  list(APPEND KESTROVA_WARNINGS -Werror)
endif()

function(kestrova_warnings target)
  target_compile_options(${target} PRIVATE ${KESTROVA_WARNINGS})
endfunction()
