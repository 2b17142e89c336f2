# Writes the C++ table of a catalogue's translations from its .po file, so that
# the words are built into the program and the page: nothing to find at run
# time, and no tool but CMake itself, also when building for another system.
# Usage: cmake -DPO=<po/ja.po> -DOUT=<file.cpp> -DTABLE=<C++ name> -P words_table.cmake
#
# The strings of a .po file are written as C string literals are, with the
# same escapes, so each piece goes into the table as it stands in the file.
# Entries without a translation, fuzzy ones and obsolete ones (#~) are left
# out, as msgfmt leaves them out; the header entry (msgid "") too.
cmake_minimum_required(VERSION 3.25)

foreach(variable PO OUT TABLE)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(READ "${PO}" content)
# CMake lists split at ";" and group at brackets, and a backslash escapes the
# separator after it: each of the four stands for itself here as a control
# character while the file is walked line by line, and is put back on output.
string(ASCII 1 semicolon)
string(ASCII 2 open_bracket)
string(ASCII 3 close_bracket)
string(ASCII 4 backslash)
string(REPLACE ";" "${semicolon}" content "${content}")
string(REPLACE "[" "${open_bracket}" content "${content}")
string(REPLACE "]" "${close_bracket}" content "${content}")
string(REPLACE "\\" "${backslash}" content "${content}")
string(REPLACE "\r" "" content "${content}")
string(REPLACE "\n" ";" lines "${content}")
list(APPEND lines "")  # the last entry ends with the file

function(restore text out)
  string(REPLACE "${semicolon}" ";" text "${text}")
  string(REPLACE "${open_bracket}" "[" text "${text}")
  string(REPLACE "${close_bracket}" "]" text "${text}")
  string(REPLACE "${backslash}" "\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(entries "")
set(count 0)
set(header "")
set(id "")
set(str "")
set(part "")
set(fuzzy OFF)
set(number 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  string(STRIP "${line}" line)
  # A blank line, a comment or the next msgid ends an entry.
  if(part AND (line STREQUAL "" OR line MATCHES "^(#|msgid )"))
    # id and str hold the pieces of the strings, each in quotes.
    string(REGEX REPLACE "[\n ]" "" pieces "${str}")
    if(id STREQUAL "\"\"")
      set(header "${str}")
    elseif(NOT fuzzy AND NOT pieces MATCHES "^(\"\")*$")
      string(APPEND entries "    {${id},\n     ${str}},\n")
      math(EXPR count "${count} + 1")
    endif()
    set(id "")
    set(str "")
    set(part "")
    set(fuzzy OFF)
  endif()
  if(line STREQUAL "" OR line MATCHES "^#~")
    continue()
  elseif(line MATCHES "^#,")
    if(line MATCHES "fuzzy")
      set(fuzzy ON)
    endif()
  elseif(line MATCHES "^#")
    continue()
  elseif(line MATCHES "^(msgctxt|msgid_plural|msgstr\\${open_bracket})")
    message(FATAL_ERROR "${PO}:${number}: contexts and plural forms are not supported: "
                        "give each form an English key of its own")
  elseif(line MATCHES "^msgid (\".*\")$")
    set(part id)
    set(id "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^msgstr (\".*\")$")
    set(part str)
    set(str "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^\".*\"$" AND part)
    string(APPEND ${part} "\n     ${line}")
  else()
    message(FATAL_ERROR "${PO}:${number}: not a line of a .po file: ${line}")
  endif()
endforeach()

# The translations go into the program byte for byte, as UTF-8.
if(NOT header MATCHES "charset=UTF-8")
  message(FATAL_ERROR "${PO}: the header must say charset=UTF-8")
endif()

restore("${entries}" entries)
get_filename_component(po_name "${PO}" NAME)
if(count EQUAL 0)
  set(table "const std::span<const Translation> ${TABLE}{};\n")
else()
  string(CONCAT table "namespace {\n\nconstexpr Translation kEntries[] = {\n${entries}};\n\n"
                      "}  // namespace\n\nconst std::span<const Translation> ${TABLE}{kEntries};\n")
endif()
file(WRITE "${OUT}.new"
  "// Made from ${po_name} by cmake/words_table.cmake while building; edit the .po file.\n"
  "#include \"text/words_catalogue.h\"\n\nnamespace ruzuda {\n\n${table}\n}  // namespace ruzuda\n")
# Only a change of the table compiles it again.
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
message(STATUS "${po_name}: ${count} translations")
