# Makes the locales that the tests of the program's language run it in, from
# the sources of Debian's locales package, into a folder of the build that the
# tests hand the program as LOCPATH: nothing of the system changes. A locale
# that cannot be made is left out, and the tests that need it are skipped.
# Usage: cmake -DDIR=<folder> -P make_locales.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT DIR)
  message(FATAL_ERROR "DIR is not set")
endif()
find_program(localedef localedef)
if(NOT localedef)
  message(STATUS "localedef is missing (Debian: libc-bin and locales): no locale made")
  return()
endif()

# name, source locale, character map
set(locales
    en_US.UTF-8 en_US UTF-8
    en_US.ISO-8859-1 en_US ISO-8859-1
    ja_JP.UTF-8 ja_JP UTF-8
    ja_JP.eucJP ja_JP EUC-JP
    ja_JP.SJIS ja_JP SHIFT_JIS)
file(MAKE_DIRECTORY ${DIR})
set(made "")
list(LENGTH locales count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 3)
  math(EXPR source_index "${i} + 1")
  math(EXPR map_index "${i} + 2")
  list(GET locales ${i} name)
  list(GET locales ${source_index} source)
  list(GET locales ${map_index} map)
  if(NOT EXISTS ${DIR}/${name}/LC_CTYPE)
    # Shift_JIS is no superset of ASCII (0x5C is the yen sign), which
    # localedef warns of; -c makes the locale all the same.
    execute_process(COMMAND ${localedef} -c --no-warnings=ascii -i ${source} -f ${map}
                            ${DIR}/${name}
                    OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(EXISTS ${DIR}/${name}/LC_CTYPE)
    list(APPEND made ${name})
  endif()
endforeach()
list(JOIN made ", " made)
message(STATUS "locales in ${DIR}: ${made}")
