# Which module may include which, checked over every source of the tree:
#   engine/portable/  only itself (both libraries link it, without the engine)
#   engine/           only engine/
#   host/framework/   only itself and engine/portable/
#   host/<tool>/      only itself, host/framework/, engine/portable/ and the
#                     engine's declared interface (engine/api/qne_api.h)
#   host/shell/       any of the host, as the layer on top
#   tools/            only itself and engine/ (the demo nests through the
#                     engine; the stand-in and the benchmarks draw with
#                     tools/image.h)
#   standin/          only itself, engine/portable/, tools/image.h and, of the
#                     host, the one header made for both: the program's shape
#                     type codes (host/framework/shape_types.h)
#   tests/support/    anything but bench/ and the rest of tests/
#   tests/            anything but bench/ (what a benchmark shares with the
#                     tests lives in tests/support/)
#   bench/            anything but tests/ outside tests/support/
# A source in a folder of none of these modules is an error too.
# Run as: cmake -DROOT=<repo> -P include_graph.cmake; fails listing each include that breaks a rule.
cmake_policy(SET CMP0057 NEW)
set(modules engine host standin tests bench tools)
set(sources "")
foreach(module IN LISTS modules)
  file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${module}/*.h ${ROOT}/${module}/*.hpp ${ROOT}/${module}/*.c
       ${ROOT}/${module}/*.cc ${ROOT}/${module}/*.cpp ${ROOT}/${module}/*.inc)
  list(APPEND sources ${found})
endforeach()
# Sources outside every module: the top-level folders but build trees.
file(GLOB tops RELATIVE ${ROOT} ${ROOT}/*)
set(broken "")
foreach(top IN LISTS tops)
  if(NOT IS_DIRECTORY ${ROOT}/${top} OR top MATCHES "^(build|\\..*)$" OR top IN_LIST modules)
    continue()
  endif()
  file(GLOB_RECURSE strays RELATIVE ${ROOT} ${ROOT}/${top}/*.h ${ROOT}/${top}/*.hpp ${ROOT}/${top}/*.c
       ${ROOT}/${top}/*.cc ${ROOT}/${top}/*.cpp ${ROOT}/${top}/*.inc)
  foreach(stray IN LISTS strays)
    string(APPEND broken "  ${stray} lies in no module\n")
  endforeach()
endforeach()

foreach(file IN LISTS sources)
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
    set(allowed TRUE)
    if(file MATCHES "^engine/portable/")
      if(NOT inc MATCHES "^engine/portable/")
        set(allowed FALSE)
      endif()
    elseif(file MATCHES "^engine/")
      if(NOT inc MATCHES "^engine/")
        set(allowed FALSE)
      endif()
    elseif(file MATCHES "^host/framework/")
      if(NOT inc MATCHES "^(host/framework|engine/portable)/")
        set(allowed FALSE)
      endif()
    elseif(file MATCHES "^host/shell/")
      if(NOT inc MATCHES "^(host|engine/portable)/" AND NOT inc STREQUAL "engine/api/qne_api.h")
        set(allowed FALSE)
      endif()
    elseif(file MATCHES "^host/([a-z]+)/")
      set(own ${CMAKE_MATCH_1})
      if(NOT inc MATCHES "^(host/${own}|host/framework|engine/portable)/" AND NOT inc STREQUAL "engine/api/qne_api.h")
        set(allowed FALSE)
      endif()
    elseif(file MATCHES "^host/")
      # A source beside the subsystems' folders belongs to none of them.
      set(allowed FALSE)
    elseif(file MATCHES "^tools/")
      if(NOT inc MATCHES "^(tools|engine)/")
        set(allowed FALSE)
      endif()
    elseif(file MATCHES "^standin/")
      if(NOT inc MATCHES "^(standin|engine/portable)/" AND NOT inc STREQUAL "tools/image.h"
         AND NOT inc STREQUAL "host/framework/shape_types.h")
        set(allowed FALSE)
      endif()
    elseif(file MATCHES "^tests/support/")
      if(inc MATCHES "^bench/" OR (inc MATCHES "^tests/" AND NOT inc MATCHES "^tests/support/"))
        set(allowed FALSE)
      endif()
    elseif(file MATCHES "^tests/")
      if(inc MATCHES "^bench/")
        set(allowed FALSE)
      endif()
    elseif(file MATCHES "^bench/")
      if(inc MATCHES "^tests/" AND NOT inc MATCHES "^tests/support/")
        set(allowed FALSE)
      endif()
    endif()
    if(NOT allowed)
      string(APPEND broken "  ${file} includes ${inc}\n")
    endif()
  endforeach()
endforeach()
if(broken)
  message(FATAL_ERROR "Sources across module lines:\n${broken}")
endif()
list(LENGTH sources n)
message(STATUS "include graph: ${n} files, every include within its module's lines")
