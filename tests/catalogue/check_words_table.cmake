# Makes the table of tests/catalogue/table/ja.po and checks what it holds: the
# translated entries, each piece as the .po file writes it, and none of the
# header, the fuzzy, the untranslated or the obsolete entries.
# Usage: cmake -DSOURCE=<project folder> -DWORK=<folder> -P check_words_table.cmake
cmake_minimum_required(VERSION 3.25)

set(table ${WORK}/words_table.cpp)
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -DPO=${SOURCE}/tests/catalogue/table/ja.po -DOUT=${table}
          -DTABLE=kTestTranslations -P ${SOURCE}/cmake/words_table.cmake
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the table was not made")
endif()
file(READ ${table} content)

set(faults "")
foreach(wanted
    "{\"kept; [a] \\\"%s\\\" \\\\ end\\n\",\n     \"残す; [a] 「%s」 \\\\ 終わり\\n\"},"
    "{\"\"\n     \"kept in \"\n     \"pieces\",\n     \"\"\n     \"分けて\"\n     \"残す\"},"
    "{\"right after it, %s\",\n     \"直後に%s\"},"
    "};\n\n}  // namespace\n\nconst std::span<const Translation> kTestTranslations{kEntries};\n")
  string(FIND "${content}" "${wanted}" at)
  if(at EQUAL -1)
    string(APPEND faults "\n  lacks: ${wanted}")
  endif()
endforeach()
foreach(unwanted "Content-Type" "a fuzzy one" "an untranslated one" "an obsolete one")
  string(FIND "${content}" "${unwanted}" at)
  if(NOT at EQUAL -1)
    string(APPEND faults "\n  holds: ${unwanted}")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "the table of ${table} is wrong:${faults}")
endif()
message(STATUS "the table holds the three translated entries and nothing else")
