# Fails when a front end's source includes a header of the core (support, config, net, update,
# server) itself instead of reaching the core through app/, its one door. The log, which every
# layer writes to, is the one header of the core that front ends include directly.
#
# cmake -DFOLDER=<front end's source folder> -P CheckFrontEndDoor.cmake
file(GLOB_RECURSE sources ${FOLDER}/*.h ${FOLDER}/*.cpp)
set(through_the_wall)
foreach(source IN LISTS sources)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(support|config|net|update|server)/")
  foreach(include IN LISTS includes)
    if(NOT include MATCHES "\"support/Log\\.h\"")
      file(RELATIVE_PATH shown ${FOLDER}/.. ${source})
      string(STRIP "${include}" include)
      list(APPEND through_the_wall "  ${shown}: ${include}")
    endif()
  endforeach()
endforeach()
if(through_the_wall)
  list(JOIN through_the_wall "\n" listed)
  message(FATAL_ERROR "A front end reaches the core through app/ only; these include it "
    "directly:\n${listed}")
endif()
