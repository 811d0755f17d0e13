# veyra_layer(<target> <path>...): the target's include root holds links to its own paths below veyra/
# and nothing else. Another layer's headers are reachable only through the include roots of the targets
# it links, so a header of a higher layer included from a lower one fails to build.
function(veyra_layer target)
  set(root "${CMAKE_BINARY_DIR}/layers/${target}")
  # Made afresh, so that a folder that left the layer is no longer seen from an older build folder.
  file(REMOVE_RECURSE "${root}")
  foreach(path IN LISTS ARGN)
    set(link "${root}/veyra/${path}")
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(REMOVE "${link}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/veyra/${path}" "${link}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
