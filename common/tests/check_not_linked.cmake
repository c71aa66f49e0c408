# Fails when one of FILES names LIBRARY among the shared libraries it needs
# (readelf -d), i.e. links it instead of opening it on first use.
#   cmake -DREADELF=<readelf> -DLIBRARY=<name prefix> -DFILES=<a;b;...> -P check_not_linked.cmake
foreach(_file IN LISTS FILES)
  execute_process(COMMAND ${READELF} -d ${_file} OUTPUT_VARIABLE _dynamic RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${READELF} -d ${_file} failed")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" _needed "${_dynamic}")
  # A file that needs nothing at all was not read as it should have been.
  if(NOT _needed)
    message(FATAL_ERROR "${_file}: no NEEDED entries found")
  endif()
  foreach(_entry IN LISTS _needed)
    if(_entry MATCHES "\\[${LIBRARY}(\\.|\\])")
      message(FATAL_ERROR "${_file} links ${LIBRARY}: ${_entry}")
    endif()
  endforeach()
  list(LENGTH _needed _count)
  message(STATUS "${_file}: ${_count} libraries needed, none of them ${LIBRARY}")
endforeach()
