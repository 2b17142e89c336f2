# Makes the manual page into a web page for the Windows ZIP:
#   cmake -DGROFF=groff -DPAGE=ruzuda.1 -DLANGUAGE=en -DOUTPUT=ruzuda.html -P manual_html.cmake
#
# The page is the manual for Windows (its parts for the Windows prompt, set
# with the register windows) as man shows it on a terminal, in UTF-8, with its
# bold and italic kept, in a <pre>; LANGUAGE is the page's language. groff's
# own HTML device is not used: it sets a blank between any two Japanese
# characters and drops the leading blanks of the console texts, which the
# manual quotes exactly. The lines end in CR LF, as every text of the ZIP does.
cmake_minimum_required(VERSION 3.25)
set(ENV{GROFF_SGR} 1)  # Debian's grotty marks bold and italic this way only when asked
execute_process(
  COMMAND ${GROFF} -k -man -Tutf8 -rLL=78n -rHY=0 -rwindows=1 ${PAGE}
  OUTPUT_VARIABLE text
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "groff could not set ${PAGE} (status ${status}): ${errors}")
endif()

string(REPLACE "&" "&amp;" text "${text}")
string(REPLACE "<" "&lt;" text "${text}")
string(REPLACE ">" "&gt;" text "${text}")

# grotty's SGR sequences: 1 and 22 start and end bold, 4 and 24 italic, 0 ends
# both. Italic nests inside bold, so that the tags always close in order.
string(ASCII 27 esc)
set(html "")
set(bold 0)
set(italic 0)
while(TRUE)
  string(FIND "${text}" "${esc}[" at)
  if(at EQUAL -1)
    string(APPEND html "${text}")
    break()
  endif()
  string(SUBSTRING "${text}" 0 ${at} before)
  string(APPEND html "${before}")
  math(EXPR at "${at} + 2")
  string(SUBSTRING "${text}" ${at} -1 text)
  string(FIND "${text}" "m" end)
  string(SUBSTRING "${text}" 0 ${end} code)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${text}" ${end} -1 text)

  set(new_bold ${bold})
  set(new_italic ${italic})
  if(code STREQUAL "1")
    set(new_bold 1)
  elseif(code STREQUAL "22")
    set(new_bold 0)
  elseif(code STREQUAL "4")
    set(new_italic 1)
  elseif(code STREQUAL "24")
    set(new_italic 0)
  elseif(code STREQUAL "0")
    set(new_bold 0)
    set(new_italic 0)
  else()
    message(FATAL_ERROR "groff wrote the unexpected sequence ESC [${code}m")
  endif()
  if(italic AND (NOT new_italic OR NOT bold EQUAL new_bold))
    string(APPEND html "</i>")
    set(italic 0)
  endif()
  if(bold AND NOT new_bold)
    string(APPEND html "</b>")
  endif()
  if(new_bold AND NOT bold)
    string(APPEND html "<b>")
  endif()
  if(new_italic AND NOT italic)
    string(APPEND html "<i>")
  endif()
  set(bold ${new_bold})
  set(italic ${new_italic})
endwhile()

set(page "<!DOCTYPE html>
<html lang=\"${LANGUAGE}\">
<head>
<meta charset=\"utf-8\">
<title>ruzuda(1)</title>
<style>pre { font-family: \"MS Gothic\", Consolas, monospace; }</style>
</head>
<body>
<pre>
${html}</pre>
</body>
</html>
")
string(REPLACE "\n" "\r\n" page "${page}")
file(WRITE ${OUTPUT} "${page}")
