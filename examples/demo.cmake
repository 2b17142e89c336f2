# Runs ruzuda on a copy of the sample files, so that the samples stay as they are,
# then shows the first contacts of the QUON file it wrote.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${EXAMPLES}/VELM01.DAT DESTINATION ${WORK})
execute_process(COMMAND ${RUZUDA} /AVELM01.DAT /PQUON01.DAT /U /B
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
message("")
message("exit status ${status}; output file: ${WORK}/QUON01.DAT")

# The file is Shift_JIS; show it in UTF-8 where iconv is at hand.
find_program(ICONV iconv)
if(ICONV)
  execute_process(COMMAND ${ICONV} -f CP932 -t UTF-8 ${WORK}/QUON01.DAT OUTPUT_VARIABLE text)
  string(REPLACE "\r" "" text "${text}")
  string(REGEX MATCHALL "[^\n]*\n" lines "${text}")
  list(SUBLIST lines 0 3 first)
  message("first contacts, in UTF-8:")
  foreach(line IN LISTS first)
    string(STRIP "${line}" line)
    message("  ${line}")
  endforeach()
endif()
