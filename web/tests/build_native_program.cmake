# Builds the program alone (no tests) for the build machine, in BINARY.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja
                        -DCMAKE_BUILD_TYPE=Release -DRUZUDA_BUILD_TESTS=OFF
                RESULT_VARIABLE result)
if(result EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target ruzuda -j 4
                  RESULT_VARIABLE result)
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the program failed: ${result}")
endif()
