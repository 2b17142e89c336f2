# Fails when the words the sources mark with words() and the keys of a
# catalogue differ: a text that has no translation, or a translation whose
# text no source has any more. The texts are found as GNU gettext finds them
# (xgettext), and compared by msgcmp both ways.
# Usage: cmake -DBASE=<folder> -DROOTS=<folder>[,<folder>...] -DPO=<file.po> -DWORK=<folder>
#              -P check_catalogue.cmake
# ROOTS are folders under BASE, whose names the template gives as references.
cmake_minimum_required(VERSION 3.25)

foreach(variable BASE ROOTS PO WORK)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
foreach(tool xgettext msgcmp)
  find_program(${tool}_program ${tool})
  if(NOT ${tool}_program)
    message(FATAL_ERROR "${tool} is missing: it comes with GNU gettext (Debian: gettext)")
  endif()
endforeach()

string(REPLACE "," ";" roots "${ROOTS}")
set(sources "")
foreach(root IN LISTS roots)
  file(GLOB_RECURSE found RELATIVE ${BASE} ${BASE}/${root}/*.h ${BASE}/${root}/*.cpp)
  list(APPEND sources ${found})
endforeach()
if(NOT sources)
  message(FATAL_ERROR "no source file under ${ROOTS}")
endif()
list(SORT sources)

file(MAKE_DIRECTORY ${WORK})
set(template ${WORK}/ruzuda.pot)
# Only words() marks a text; --force-po writes the template even when no
# source marks any, so that every key of the catalogue is then found unused.
execute_process(
  COMMAND ${xgettext_program} --language=C++ --from-code=UTF-8 --keyword= --keyword=words
          --add-comments=TRANSLATORS: --force-po --package-name=ruzuda -o ${template} ${sources}
  WORKING_DIRECTORY ${BASE}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext could not read the sources")
endif()

# Every text of the sources has its translation (fuzzy ones do not count) ...
execute_process(COMMAND ${msgcmp_program} ${PO} ${template}
                RESULT_VARIABLE untranslated ERROR_VARIABLE untranslated_words)
# ... and every translation has its text in the sources.
execute_process(COMMAND ${msgcmp_program} --use-untranslated ${template} ${PO}
                RESULT_VARIABLE unused ERROR_VARIABLE unused_words)
set(faults "")
if(NOT untranslated EQUAL 0)
  string(APPEND faults "\ntexts of the sources without a translation in ${PO}:\n"
                       "${untranslated_words}")
endif()
if(NOT unused EQUAL 0)
  string(APPEND faults "\ntranslations in ${PO} whose text no source has:\n${unused_words}")
endif()
if(faults)
  # As msgcmp wrote them, unwrapped, so that each names its file and line.
  message(NOTICE "${faults}")
  message(FATAL_ERROR "the catalogue and the sources differ (the template: ${template})")
endif()
list(LENGTH sources count)
message(STATUS "every text marked in ${count} files has its translation in ${PO}, and no other")
