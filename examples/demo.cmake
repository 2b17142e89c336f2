# Runs ruzuda on a copy of the sample files, so that the samples stay as they are.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${EXAMPLES}/VELM01.DAT DESTINATION ${WORK})
execute_process(COMMAND ${RUZUDA} /AVELM01.DAT /PQUON01.DAT /U /B
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
message("")
message("exit status ${status}; output file: ${WORK}/QUON01.DAT")
