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
set(expected LICENSE.txt README.txt examples/QUON01.DAT examples/VELM01.DAT examples/VELM@MRK.DAT
             ruzuda.exe ruzuda.html)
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
foreach(name README.txt LICENSE.txt ruzuda.html)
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
foreach(named "examples\\" VELM01.DAT QUON01.DAT VELM@MRK.DAT LICENSE.txt ruzuda.html "ruzuda /?")
  string(FIND "${readme}" "${named}" at)
  if(at EQUAL -1)
    fail("README.txt does not mention ${named}")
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

# The manual as a UTF-8 web page, its Japanese texts whole and its console
# texts with their leading blanks, as the terminal shows them.
file(READ ${root}/ruzuda.html page)
foreach(shown "<meta charset=\"utf-8\">" "<b>NAME</b>" "<b>EXIT STATUS</b>"
        "パラメタエラーが発生しました" "       20件  正常に終了しました")
  string(FIND "${page}" "${shown}" at)
  if(at EQUAL -1)
    fail("ruzuda.html does not show: ${shown}")
  endif()
endforeach()
string(ASCII 27 esc)
string(FIND "${page}" "${esc}" at)
if(NOT at EQUAL -1)
  fail("ruzuda.html holds a terminal control sequence")
endif()

# The packed program is still the Windows program: stripping kept its manifest.
file(STRINGS ${root}/ruzuda.exe manifest REGEX "longPathAware")
if(manifest STREQUAL "")
  fail("the packed ruzuda.exe has no manifest")
endif()
message("${zips}: ${found}")
