# Each library exposes the headers of its own folder and no other, so that an include of a
# layer the library does not link fails to build. Headers are included by their path below
# src/ ("net/CurlHttpClient.h"); a library's include root, in the build tree, holds a single
# link to its folder under that path. A target sees a folder's headers only through a library
# it links, which passes its root on to its users.
#
# launcher_layer_headers(<target> <folder> [BASE <dir>])
# Makes <dir>/<folder> (src/ by default) includable as "<folder>/..." by <target> and by the
# targets that link it.
function(launcher_layer_headers target folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "" "BASE" "")
  if(NOT layer_BASE)
    set(layer_BASE ${PROJECT_SOURCE_DIR}/src)
  endif()
  set(root ${CMAKE_BINARY_DIR}/layer-headers/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${layer_BASE}/${folder} ${root}/${folder} RESULT linked SYMBOLIC)
  if(NOT linked EQUAL 0)
    message(FATAL_ERROR "launcher_layer_headers: cannot link ${root}/${folder}: ${linked}")
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# launcher_front_end_door(<target> <folder>)
# Checks at every build of <target> that the sources in <folder> (a front end's) reach the core
# through app/ only (CheckFrontEndDoor.cmake).
function(launcher_front_end_door target folder)
  add_custom_target(${target}_door
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -P ${PROJECT_SOURCE_DIR}/cmake/CheckFrontEndDoor.cmake
    COMMENT "Checking that ${target} reaches the core through app/ only"
    VERBATIM)
  add_dependencies(${target} ${target}_door)
endfunction()
