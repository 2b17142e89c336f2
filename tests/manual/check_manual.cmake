# Sets each manual page as man does, as it is installed and as the Windows ZIP
# carries it (-rwindows=1), and fails on any warning of groff's; then holds
# the translations to the English page's sections, so that a section added
# to one is not missing from the other.
#   cmake -DGROFF=groff -DPAGES=doc/ruzuda.1,doc/ja/ruzuda.1 -P check_manual.cmake
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" pages "${PAGES}")
set(faults "")
foreach(page IN LISTS pages)
  foreach(windows 0 1)
    # -k runs the page through preconv, which the Japanese in UTF-8 needs, and
    # -Tutf8 has their glyphs. groff ends with 0 after a warning, so its
    # messages are what counts.
    execute_process(COMMAND ${GROFF} -k -man -Tutf8 -ww -z -rwindows=${windows} ${page}
                    RESULT_VARIABLE status ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
      string(APPEND faults "\n${page} (windows ${windows}): status ${status}\n${warnings}")
    endif()
  endforeach()
  file(STRINGS ${page} sections REGEX "^\\.SH ")
  list(LENGTH sections count)
  list(APPEND section_counts "${count}")
endforeach()
if(faults)
  message(FATAL_ERROR "groff warns:${faults}")
endif()
list(REMOVE_DUPLICATES section_counts)
list(LENGTH section_counts kinds)
if(NOT kinds EQUAL 1)
  message(FATAL_ERROR "the pages ${PAGES} have different numbers of sections: ${section_counts}")
endif()
message(STATUS "${PAGES}: no warning, ${section_counts} sections each")
