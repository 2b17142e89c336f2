# Packs the Windows ZIP from the build, as `cpack --preset windows` does, and
# checks what a user finds on unpacking it:
#   cmake -DCPACK=cpack -DCONFIG=CPackConfig.cmake -DWORK=dir -DSOURCE=tree -DVERSION=1.0
#         -P check_zip.cmake
cmake_minimum_required(VERSION 3.25)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)
execute_process(COMMAND ${CPACK} --config ${CONFIG} -G ZIP -B ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  fail("cpack failed (${status}):\n${output}")
endif()
file(GLOB zips ${WORK}/*.zip)
list(LENGTH zips count)
if(NOT count EQUAL 1)
  fail("cpack made ${count} ZIP files, not one: ${zips}")
endif()
# Named for the system and the processor it runs on, as the Linux archive is.
get_filename_component(zip_name ${zips} NAME)
if(NOT zip_name STREQUAL "ruzuda-${VERSION}-windows-x86_64.zip")
  fail("the ZIP is named ${zip_name}, not ruzuda-${VERSION}-windows-x86_64.zip")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zips} WORKING_DIRECTORY ${WORK}/unpacked
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("the ZIP does not unpack (${status})")
endif()

# One folder named as the ZIP, holding exactly these files.
get_filename_component(folder ${zips} NAME_WLE)
file(GLOB_RECURSE found RELATIVE ${WORK}/unpacked ${WORK}/unpacked/*)
list(SORT found)
set(expected LICENSE.txt README.ja.txt README.txt examples/QUON01.DAT examples/VELM01.DAT
             examples/VELM@MRK.DAT ruzuda.exe ruzuda.html ruzuda.ja.html)
list(TRANSFORM expected PREPEND ${folder}/)
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " found "${found}")
  string(REPLACE ";" "\n  " expected "${expected}")
  fail("the ZIP holds\n  ${found}\nnot\n  ${expected}")
endif()
set(root ${WORK}/unpacked/${folder})

# A file's bytes as hexadecimal pairs each ended by ";", so that a search for
# "0d;0a;" can only match whole bytes. (file(READ) of text drops a CR before LF.)
function(read_bytes path variable)
  file(READ ${path} hex HEX)
  string(REGEX REPLACE "(..)" "\\1;" hex "${hex}")
  set(${variable} "${hex}" PARENT_SCOPE)
endfunction()

# Text files with CR LF line ends only, as Notepad and `type` expect.
function(check_crlf name)
  read_bytes(${root}/${name} bytes)
  string(REPLACE "0d;0a;" "" bare "${bytes}")
  string(FIND "${bare}" "0a;" lf)
  string(FIND "${bare}" "0d;" cr)
  if(NOT lf EQUAL -1 OR NOT cr EQUAL -1)
    fail("${name} has a line end other than CR LF")
  endif()
  if(NOT bytes MATCHES "0d;0a;$")
    fail("${name} does not end in CR LF")
  endif()
endfunction()
foreach(name README.txt README.ja.txt LICENSE.txt ruzuda.html ruzuda.ja.html)
  check_crlf(${name})
endforeach()

# README.txt reads the same in any code page: ASCII alone, the version filled in.
file(READ ${root}/README.txt readme)
if(readme MATCHES "[^\t\r\n -~]")
  fail("README.txt holds a byte outside printable ASCII")
endif()
if(readme MATCHES "@[A-Za-z_]+@")
  fail("README.txt holds an unreplaced ${CMAKE_MATCH_0}")
endif()
string(REGEX MATCH "^ruzuda [0-9.]+ for Windows" title "${readme}")
if(title STREQUAL "")
  fail("README.txt does not begin with the program and its version")
endif()
foreach(named "examples\\" VELM01.DAT QUON01.DAT VELM@MRK.DAT LICENSE.txt ruzuda.html "ruzuda /?"
        README.ja.txt ruzuda.ja.html)
  string(FIND "${readme}" "${named}" at)
  if(at EQUAL -1)
    fail("README.txt does not mention ${named}")
  endif()
endforeach()

# README.ja.txt in a form Notepad opens right on any Windows: UTF-8 with a
# byte-order mark, the version filled in.
read_bytes(${root}/README.ja.txt readme_ja_bytes)
if(NOT readme_ja_bytes MATCHES "^ef;bb;bf;")
  fail("README.ja.txt does not begin with the byte-order mark of UTF-8")
endif()
file(READ ${root}/README.ja.txt readme_ja)
string(FIND "${readme_ja}" "ruzuda ${VERSION} Windows版" at)
if(NOT at EQUAL 3)
  fail("README.ja.txt does not begin with the program and its version")
endif()
if(readme_ja MATCHES "@[A-Za-z_]+@")
  fail("README.ja.txt holds an unreplaced ${CMAKE_MATCH_0}")
endif()
foreach(named "examples\\" VELM01.DAT QUON01.DAT VELM@MRK.DAT LICENSE.txt ruzuda.ja.html
        "ruzuda /?" "ＶＥＬＭファイル" "終了コード")
  string(FIND "${readme_ja}" "${named}" at)
  if(at EQUAL -1)
    fail("README.ja.txt does not mention ${named}")
  endif()
endforeach()

# The license is LICENSE itself, line for line.
read_bytes(${SOURCE}/LICENSE license)
string(REPLACE "0a;" "0d;0a;" license "${license}")
read_bytes(${root}/LICENSE.txt packed)
if(NOT packed STREQUAL license)
  fail("LICENSE.txt is not LICENSE with CR LF line ends")
endif()

# The sample files, byte for byte.
foreach(name VELM01.DAT QUON01.DAT VELM@MRK.DAT)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE}/examples/${name}
                          ${root}/examples/${name} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    fail("examples/${name} in the ZIP differs from the sample file")
  endif()
endforeach()

# The manual as a UTF-8 web page in each language, written for Windows: its
# Japanese texts whole and its console texts with their leading blanks, as the
# terminal shows them, the prompt's commands where a POSIX shell would have
# its own, and no line wider than a window of 100 columns shows whole.
string(ASCII 27 esc)
string(ASCII 1 semicolon)
foreach(page_case
        "ruzuda.html|en|<b>NAME</b>|<b>EXIT STATUS</b>|<b>DIAGNOSTICS</b>"
        "ruzuda.ja.html|ja|<b>名前</b>|<b>終了ステータス</b>|<b>診断</b>")
  string(REPLACE "|" ";" page_case "${page_case}")
  list(POP_FRONT page_case name language)
  file(READ ${root}/${name} page)
  foreach(shown "<meta charset=\"utf-8\">" "<html lang=\"${language}\">" ${page_case}
          "パラメタエラーが発生しました" "       20件  正常に終了しました"
          "powershell" "%ERRORLEVEL%" "/ANUL" "chcp 932")
    string(FIND "${page}" "${shown}" at)
    if(at EQUAL -1)
      fail("${name} does not show: ${shown}")
    endif()
  endforeach()
  string(FIND "${page}" "${esc}" at)
  if(NOT at EQUAL -1)
    fail("${name} holds a terminal control sequence")
  endif()
  # What a Windows user has no use for: the tools and habits of a POSIX shell.
  # (groff sets a hyphen of the page as U+2010 or U+2212.)
  foreach(posix iconv nohup ulimit "/dev/" "Ctrl.{1,3}Z" "[^a-z]fg[^a-z]" "printf" "LC_ALL")
    if(page MATCHES "${posix}")
      fail("${name} speaks of ${CMAKE_MATCH_0}, which is not for Windows")
    endif()
  endforeach()
  # The text as a person sees it, one line at a time: without the tags, each
  # entity one character. A character of more than one byte is counted as two
  # columns, which a full-width one takes and no other takes more of.
  string(REGEX REPLACE "<[^>]*>" "" text "${page}")
  string(REGEX REPLACE "&[a-z]+;" "x" text "${text}")
  # CMake's lists split at ";" and group at brackets, which stand for
  # themselves here.
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(LENGTH "${line}" bytes)
    string(REGEX REPLACE "[\t -~${semicolon}]" "" wide "${line}")
    string(LENGTH "${wide}" wide_bytes)
    math(EXPR columns "${bytes} - ${wide_bytes} + (${wide_bytes} * 2 + 2) / 3")
    if(columns GREATER 100)
      fail("${name}:${number} is ${columns} columns wide: ${line}")
    endif()
  endforeach()
endforeach()

# The packed program is still the Windows program: stripping kept its manifest.
file(STRINGS ${root}/ruzuda.exe manifest REGEX "longPathAware")
if(manifest STREQUAL "")
  fail("the packed ruzuda.exe has no manifest")
endif()
message("${zips}: ${found}")
