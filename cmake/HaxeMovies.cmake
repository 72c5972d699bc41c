# Flash movies written in Haxe: the haxe compiler turns a folder of .hx sources into an AS3 SWF
# (flash.* API, SWF version 10). The demo game and the test movies are built this way.
find_program(HAXE_EXECUTABLE haxe REQUIRED)

# add_haxe_movie(NAME <target> MAIN <class> SOURCE_DIR <dir> OUTPUT <file.swf>
#                [WIDTH <w>] [HEIGHT <h>] [FPS <f>] [COLOR <RRGGBB>])
# Compiles the class MAIN from SOURCE_DIR (relative to the current source folder, or absolute)
# into OUTPUT, a SWF of version 10 whose stage is WIDTH x HEIGHT pixels (800 x 600 by default)
# with the background COLOR (FFFFFF by default) at FPS frames a second (30 by default). The
# target NAME is part of ALL; the movie is built again when any .hx file of SOURCE_DIR changes.
# Traces are compiled out.
function(add_haxe_movie)
  cmake_parse_arguments(PARSE_ARGV 0 movie "" "NAME;MAIN;SOURCE_DIR;OUTPUT;WIDTH;HEIGHT;FPS;COLOR"
                        "")
  foreach(required NAME MAIN SOURCE_DIR OUTPUT)
    if(NOT movie_${required})
      message(FATAL_ERROR "add_haxe_movie: ${required} is missing")
    endif()
  endforeach()
  if(movie_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_haxe_movie: unknown arguments ${movie_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DEFINED movie_WIDTH)
    set(movie_WIDTH 800)
  endif()
  if(NOT DEFINED movie_HEIGHT)
    set(movie_HEIGHT 600)
  endif()
  if(NOT DEFINED movie_FPS)
    set(movie_FPS 30)
  endif()
  if(NOT DEFINED movie_COLOR)
    set(movie_COLOR FFFFFF)
  endif()
  foreach(number WIDTH HEIGHT FPS)
    if(NOT movie_${number} MATCHES "^[1-9][0-9]*$")
      message(FATAL_ERROR "add_haxe_movie: ${number} must be a positive number, not \"${movie_${number}}\"")
    endif()
  endforeach()
  if(NOT movie_COLOR MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
    message(FATAL_ERROR "add_haxe_movie: COLOR must be six hexadecimal digits, not \"${movie_COLOR}\"")
  endif()

  get_filename_component(source_dir "${movie_SOURCE_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(output "${movie_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(output_dir "${output}" DIRECTORY)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${source_dir}/*.hx")
  if(NOT sources)
    message(FATAL_ERROR "add_haxe_movie: no .hx files in ${source_dir}")
  endif()

  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND "${HAXE_EXECUTABLE}" --class-path "${source_dir}" --main "${movie_MAIN}"
            --swf "${output}" --swf-version 10
            --swf-header "${movie_WIDTH}:${movie_HEIGHT}:${movie_FPS}:${movie_COLOR}"
            --no-traces
    DEPENDS ${sources}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    COMMENT "Compiling the Haxe movie ${movie_MAIN} into ${output}"
    VERBATIM)
  add_custom_target(${movie_NAME} ALL DEPENDS "${output}")
endfunction()
