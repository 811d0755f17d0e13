# Project warnings for our own targets only; third-party headers come in as system includes.
function(kestrova_warnings target)
  target_compile_options(${target} PRIVATE ${KESTROVA_WARNINGS})
endfunction()
