# The OTA marker dialog's form, made from the marker dialog's: the same
# controls under its own class, which is also the translation context of its
# texts, and the antennas in place of the trace kinds in the five trace
# choices.
#   cmake -DIN=<dlgmarkers.ui> -DOUT=<dlgotamarkers.ui> -P dlgotamarkers.cmake
file(READ "${IN}" form)

# Replaces `from` by `to`, which must stand exactly `count` times: a change
# of the marker form that this does not fit stops the build.
function(substitute from to count)
  string(REGEX MATCHALL "${from}" found "${form}")
  list(LENGTH found n)
  if(NOT n EQUAL count)
    message(FATAL_ERROR "${IN}: \"${from}\" found ${n} times, expected ${count}")
  endif()
  string(REGEX REPLACE "${from}" "${to}" replaced "${form}")
  set(form "${replaced}" PARENT_SCOPE)
endfunction()

substitute("<class>DlgMarkers</class>" "<class>DlgOTAMarkers</class>" 1)
substitute("<widget class=\"QDialog\" name=\"DlgMarkers\">" "<widget class=\"QDialog\" name=\"DlgOTAMarkers\">" 1)
substitute("<string>Average</string>" "<string>Antenna 1</string>" 5)
substitute("<string>Peak</string>" "<string>Antenna 2</string>" 5)
substitute("<string>Random</string>" "<string>Antenna 3</string>" 5)

file(WRITE "${OUT}.tmp" "${form}")
# An unchanged form keeps its time stamp.
configure_file("${OUT}.tmp" "${OUT}" COPYONLY)
file(REMOVE "${OUT}.tmp")
