# Fails when a source file includes a header of a layer above its own.
# Usage: cmake -DROOT=<folder holding text/ formats/ convert/ platform/ run/> -P check_layers.cmake
#
# What each layer may include, lowest first. The engine (text, formats,
# convert) never includes the platform layer or the program; the platform
# layer includes only itself and text, the lowest and purest layer (the
# Shift_JIS lead byte, how a text file stores a line feed); run, the
# program, may include everything below it, but of the engine's conversion
# and formats only its public header, convert/engine.h.
cmake_minimum_required(VERSION 3.25)

set(allowed_text text)
set(allowed_formats text formats)
set(allowed_convert text formats convert)
set(allowed_platform text platform)
set(allowed_run text formats convert platform run)
set(layers text formats convert platform run)
set(public_engine_header convert/engine.h)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(faults "")
set(checked 0)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]+" included_layer "${header}")
      if(NOT included_layer IN_LIST layers)
        continue()  # a header beside the file, or of no layer
      endif()
      if(NOT included_layer IN_LIST allowed_${layer})
        string(APPEND faults "\n  ${file} includes ${header}")
      elseif(layer STREQUAL "run" AND included_layer MATCHES "^(convert|formats)$"
             AND NOT header STREQUAL public_engine_header)
        string(APPEND faults "\n  ${file} includes ${header}, not ${public_engine_header}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source file under ${ROOT}")
endif()
if(faults)
  message(FATAL_ERROR "includes that run upward:${faults}")
endif()
message(STATUS "the includes of ${checked} files keep to the layers")
