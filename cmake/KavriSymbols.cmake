# cmake -DHEADER_DIR=DIR -DOUT=FILE -P KavriSymbols.cmake
#
# Writes the linker version script of libkavri_runtime.so from the public
# headers in DIR: the library exports the application calls (every
# kavri_... function the headers declare, all of C linkage) and the member
# functions of the records they define (APP_INIT_DATA, HOST_INFO, ...), and
# nothing else. The static library keeps the same names global
# (KavriPrelink.cmake), so an application never meets an internal name of
# the runtime.
file(GLOB headers "${HEADER_DIR}/*.h")
list(SORT headers)
set(calls "")
set(records "")
foreach(h IN LISTS headers)
  file(STRINGS "${h}" lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "//.*" "" code "${line}")  # comments name calls too
    string(REGEX MATCHALL "kavri_[a-z0-9_]+[ \t]*\\(" found "${code}")
    foreach(f IN LISTS found)
      string(REGEX REPLACE "[ \t]*\\($" "" f "${f}")
      list(APPEND calls "${f}")
    endforeach()
    # A record defined here (not a declaration such as "class MIOFILE;").
    if(code MATCHES "^(typedef[ \t]+)?(struct|class)[ \t]+([A-Z][A-Z0-9_]*)[^;]*\\{")
      list(APPEND records "${CMAKE_MATCH_3}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES calls)
list(REMOVE_DUPLICATES records)
list(SORT calls)
list(SORT records)
if(NOT calls OR NOT records)
  message(FATAL_ERROR "no application calls or records found in ${HEADER_DIR}")
endif()

set(text "/* What libkavri_runtime exports, made from the public headers by\n")
string(APPEND text "   cmake/KavriSymbols.cmake: the application calls and the members of\n")
string(APPEND text "   the public records. Every other name is local. */\n")
string(APPEND text "KAVRI_1 {\n  global:\n")
foreach(f IN LISTS calls)
  string(APPEND text "    ${f};\n")
endforeach()
string(APPEND text "    extern \"C++\" {\n")
foreach(r IN LISTS records)
  string(APPEND text "      ${r}::*;\n")
endforeach()
string(APPEND text "    };\n  local:\n    *;\n};\n")
file(WRITE "${OUT}.tmp" "${text}")
# Unchanged content keeps its time, so the library is not linked again.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
