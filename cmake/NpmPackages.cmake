# Installs the npm packages that a folder's package.json and package-lock.json pin, with npm ci,
# into DESTINATION at configure time; again only when the lock file changes. Stops the configure
# when npm fails.
#
# launcher_npm_ci(SOURCE_DIR <folder with the two files> DESTINATION <folder> WHAT <for messages>)
function(launcher_npm_ci)
  cmake_parse_arguments(npm "" "SOURCE_DIR;DESTINATION;WHAT" "" ${ARGN})
  find_program(NPM npm REQUIRED)
  set(lock ${npm_SOURCE_DIR}/package-lock.json)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lock}
    ${npm_SOURCE_DIR}/package.json)
  file(SHA256 ${lock} lock_hash)
  if(EXISTS ${npm_DESTINATION}/installed-${lock_hash})
    return()
  endif()
  file(REMOVE_RECURSE ${npm_DESTINATION})
  file(COPY ${npm_SOURCE_DIR}/package.json ${lock} DESTINATION ${npm_DESTINATION})
  message(STATUS "Installing ${npm_WHAT} with npm ci")
  execute_process(
    COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${npm_DESTINATION}
    RESULT_VARIABLE npm_result)
  if(NOT npm_result EQUAL 0)
    message(FATAL_ERROR "npm ci failed for ${npm_WHAT} (${npm_DESTINATION})")
  endif()
  file(TOUCH ${npm_DESTINATION}/installed-${lock_hash})
endfunction()
