# cmake -DLINKER=ld -DNM=nm -DOBJCOPY=objcopy -DOBJECTS=FILE -DSHARED=LIB
#       -DOUT=OBJECT -P KavriPrelink.cmake
#
# Makes the one object file that libkavri_runtime.a holds: every object of
# the runtime (listed one per line, quoted, in the response file OBJECTS)
# linked into one relocatable object, in which only the names that the
# shared library SHARED exports stay global. The linker then never sees an
# internal name of the runtime when it links an application: an application
# may define its own dtime() or parse_bool() without a clash, and the
# runtime's calls reach its own functions.
#
# Section groups (the one copy of each inline function and template
# instance) are dissolved first: a group whose name the runtime has made
# local could otherwise be dropped in favour of the application's copy of
# the same name, leaving the runtime's calls to a discarded section.
foreach(v LINKER NM OBJCOPY OBJECTS SHARED OUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "KavriPrelink.cmake: ${v} not given")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "${cmd}: ${rc}\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run(${LINKER} -r --force-group-allocation -o "${OUT}.all.o" "@${OBJECTS}")

run(${NM} -D --defined-only --format=posix "${SHARED}")
string(REPLACE "\n" ";" lines "${run_output}")
set(keep "")
foreach(line IN LISTS lines)
  # "NAME[@@VERSION] TYPE VALUE SIZE"; type A is the version node itself.
  if(line MATCHES "^([^ @]+)[^ ]* ([A-Za-z]) " AND NOT CMAKE_MATCH_2 STREQUAL "A")
    string(APPEND keep "${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(keep STREQUAL "")
  message(FATAL_ERROR "${SHARED} exports nothing")
endif()
file(WRITE "${OUT}.keep" "${keep}")

run(${OBJCOPY} "--keep-global-symbols=${OUT}.keep" "${OUT}.all.o" "${OUT}")
file(REMOVE "${OUT}.all.o")
