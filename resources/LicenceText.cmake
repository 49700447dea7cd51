# Writes one licence text of a machine-readable Debian copyright file as a
# plain text file: the stand-alone "License: NAME" paragraph (the one whose
# text follows it), with its one-space indent removed and its " ." lines
# made empty.
#   cmake -DCOPYRIGHT=<file> -DLICENCE=<name> -DOUTPUT=<file> -P LicenceText.cmake
execute_process(
  COMMAND awk -v want=License:\ ${LICENCE} [=[
    on && /^ / { line = substr($0, 2); if (line == ".") line = ""; print line; got = 1; next }
    on && got { exit }
    { on = ($0 == want) }
    END { exit !got }
  ]=] ${COPYRIGHT}
  OUTPUT_FILE ${OUTPUT}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${COPYRIGHT} has no paragraph License: ${LICENCE}")
endif()
