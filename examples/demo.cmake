# Runs ruzuda on a copy of the sample files, so that the samples stay as they are,
# then shows the first contacts of the QUON file it wrote, where the program is
# and what to try next.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${EXAMPLES}/VELM01.DAT DESTINATION ${WORK})

# The build tool hands the program a pipe, not the terminal, so its console
# texts arrive as the Shift_JIS bytes they are; iconv shows them in UTF-8, the
# character set of nearly every terminal of today.
find_program(ICONV iconv)
set(run ${RUZUDA} /AVELM01.DAT /PQUON01.DAT /U /B)
if(ICONV)
  execute_process(COMMAND ${run} COMMAND ${ICONV} -f CP932 -t UTF-8
                  WORKING_DIRECTORY ${WORK} RESULTS_VARIABLE statuses)
  list(GET statuses 0 status)
else()
  execute_process(COMMAND ${run} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
endif()
message("")
message("exit status ${status}; output file: ${WORK}/QUON01.DAT")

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

file(RELATIVE_PATH program ${SOURCE} ${RUZUDA})
file(RELATIVE_PATH work ${SOURCE} ${WORK})
file(RELATIVE_PATH back_program ${WORK} ${RUZUDA})
message("")
message("The program is ${program} (ruzuda --help shows its options).")
message("Try next, converting that QUON file back to a VELM file:")
message("  (cd ${work} && ${back_program} /PQUON01.DAT /ABACK.DAT)")
