# What `cmake --install` puts under the prefix, and the Debian package made
# from it with `cpack -G DEB` (LIBDIR is lib/<multiarch> on Debian, else lib):
#   bin/                        the programs (kavri_programs below)
#   include/kavri/              the runtime's public headers (C and C++) and the
#                               Fortran module's source, kavri.f90
#   LIBDIR/libkavri_runtime.a   the runtime with its support library inside
#   LIBDIR/libkavri_runtime.so* the same as a shared library
#   LIBDIR/cmake/Kavri/         find_package(Kavri): Kavri::runtime (static)
#                               and Kavri::runtime_shared
#   LIBDIR/pkgconfig/           kavri-runtime.pc (static), kavri-runtime-shared.pc
#   share/man/man1/             the programs' manual pages, compressed
#   share/doc/kavri/            runtime.md, init-data.md, job-file.md,
#                               kavri-slot.md (with images/), the examples
#                               (C++, C, Fortran), copyright, changelog.gz
# Both libraries show an application nothing but the public face: the calls
# and records of kavri/.
include(CMakePackageConfigHelpers)

# The installed programs, the application the client starts first. The
# package tests read this list from package/programs in the build tree.
set(kavri_programs wrapper kavri-slot kavri-zip kavri-unzip)
set(kavri_package_dir ${CMAKE_BINARY_DIR}/package)
string(REPLACE ";" "\n" kavri_programs_lines "${kavri_programs}")
file(WRITE ${kavri_package_dir}/programs "${kavri_programs_lines}\n")

# ---- The runtime library an application links ----
# One library holds the runtime, process control and the support library it
# uses, so that an application names one library (and threads) whichever way
# it builds.
set_target_properties(kavri_api kavri_lib PROPERTIES POSITION_INDEPENDENT_CODE ON)
set(kavri_runtime_objects $<TARGET_OBJECTS:kavri_api> $<TARGET_OBJECTS:kavri_proc> $<TARGET_OBJECTS:kavri_lib>)

# The shared library exports what the version script made from the public
# headers lists (cmake/KavriSymbols.cmake), and binds every other name to
# its own definition.
set(kavri_version_script ${kavri_package_dir}/kavri_runtime.map)
add_custom_command(OUTPUT ${kavri_version_script}
  COMMAND ${CMAKE_COMMAND} -DHEADER_DIR=${PROJECT_SOURCE_DIR}/kavri -DOUT=${kavri_version_script}
    -P ${PROJECT_SOURCE_DIR}/cmake/KavriSymbols.cmake
  DEPENDS ${KAVRI_PUBLIC_HEADERS} ${PROJECT_SOURCE_DIR}/cmake/KavriSymbols.cmake
  COMMENT "Listing the runtime's public names" VERBATIM)
add_custom_target(kavri_runtime_symbols DEPENDS ${kavri_version_script})
add_library(kavri_runtime_shared SHARED ${kavri_runtime_objects})
add_dependencies(kavri_runtime_shared kavri_runtime_symbols)
target_link_options(kavri_runtime_shared PRIVATE -Wl,--version-script=${kavri_version_script})
set_property(TARGET kavri_runtime_shared APPEND PROPERTY LINK_DEPENDS ${kavri_version_script})

# The static library is one object in which only the shared library's
# exports stay global (cmake/KavriPrelink.cmake). A sanitized build keeps
# the plain archive: its libraries serve its own tests (an application
# could link them only with the same sanitizer flags).
if(KAVRI_SANITIZE OR KAVRI_FUZZ)
  add_library(kavri_runtime STATIC ${kavri_runtime_objects})
else()
  # GNU ld makes the object (whatever links the programs: lld cannot yet
  # dissolve section groups in a relocatable link).
  find_program(KAVRI_RELOCATABLE_LD NAMES ld.bfd ld
    DOC "GNU ld, which makes the one object of the static runtime library")
  execute_process(COMMAND ${KAVRI_RELOCATABLE_LD} --help OUTPUT_VARIABLE kavri_ld_help ERROR_QUIET)
  if(NOT kavri_ld_help MATCHES "--force-group-allocation")
    message(FATAL_ERROR "The static runtime library needs GNU ld 2.29 or later "
      "(package binutils); KAVRI_RELOCATABLE_LD='${KAVRI_RELOCATABLE_LD}' is not that.")
  endif()
  set(kavri_prelinked ${kavri_package_dir}/kavri_runtime.o)
  file(GENERATE OUTPUT ${kavri_package_dir}/kavri_runtime_objects.rsp
    CONTENT "\"$<JOIN:${kavri_runtime_objects},\"\n\">\"\n")
  add_custom_command(OUTPUT ${kavri_prelinked}
    COMMAND ${CMAKE_COMMAND} -DLINKER=${KAVRI_RELOCATABLE_LD} -DNM=${CMAKE_NM}
      -DOBJCOPY=${CMAKE_OBJCOPY}
      -DOBJECTS=${kavri_package_dir}/kavri_runtime_objects.rsp
      -DSHARED=$<TARGET_FILE:kavri_runtime_shared> -DOUT=${kavri_prelinked}
      -P ${PROJECT_SOURCE_DIR}/cmake/KavriPrelink.cmake
    DEPENDS kavri_runtime_shared ${PROJECT_SOURCE_DIR}/cmake/KavriPrelink.cmake
    COMMENT "Linking the runtime into one object with only its public names global" VERBATIM)
  add_library(kavri_runtime STATIC ${kavri_prelinked})
  set_target_properties(kavri_runtime PROPERTIES LINKER_LANGUAGE CXX)
endif()

# What the runtime inside needs of the C++ standard library, for programs
# linked by a C or Fortran compiler driver, which does not add it (a C or
# Fortran project links the static library; the shared one needs it itself).
set(kavri_cxx_runtime "")
foreach(l IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT l MATCHES "^(c|gcc|gcc_s|gcc_eh|pthread)$")
    list(APPEND kavri_cxx_runtime ${l})
    target_link_libraries(kavri_runtime INTERFACE $<$<NOT:$<LINK_LANGUAGE:CXX>>:${l}>)
  endif()
endforeach()
set_target_properties(kavri_runtime PROPERTIES EXPORT_NAME runtime)
set_target_properties(kavri_runtime_shared PROPERTIES
  EXPORT_NAME runtime_shared OUTPUT_NAME kavri_runtime
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
foreach(t kavri_runtime kavri_runtime_shared)
  target_include_directories(${t} INTERFACE
    $<BUILD_INTERFACE:${KAVRI_PUBLIC_INCLUDE_DIR}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${t} PUBLIC Threads::Threads)
  target_compile_features(${t} INTERFACE cxx_std_17)
endforeach()

# ---- Install rules ----
install(TARGETS ${kavri_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kavri_runtime kavri_runtime_shared EXPORT KavriTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${KAVRI_PUBLIC_HEADERS} ${KAVRI_PUBLIC_INCLUDE_DIR}/kavri/kavri_version.h
  ${KAVRI_FORTRAN_MODULE} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kavri)

set(kavri_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Kavri)
set(KAVRI_FORTRAN_MODULE_INSTALL ${CMAKE_INSTALL_INCLUDEDIR}/kavri/kavri.f90)
install(EXPORT KavriTargets NAMESPACE Kavri:: DESTINATION ${kavri_cmake_dir})
configure_package_config_file(cmake/KavriConfig.cmake.in
  ${kavri_package_dir}/KavriConfig.cmake INSTALL_DESTINATION ${kavri_cmake_dir}
  PATH_VARS KAVRI_FORTRAN_MODULE_INSTALL)
write_basic_package_version_file(${kavri_package_dir}/KavriConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${kavri_package_dir}/KavriConfig.cmake
  ${kavri_package_dir}/KavriConfigVersion.cmake DESTINATION ${kavri_cmake_dir})

# The pkg-config files find their prefix from where they lie, so that the
# same files serve any install prefix and the Debian package. The static
# library's file names the C++ standard library too (see above).
file(RELATIVE_PATH kavri_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" kavri_pc_to_prefix "${kavri_pc_to_prefix}")
list(TRANSFORM kavri_cxx_runtime PREPEND " -l" OUTPUT_VARIABLE kavri_pc_cxx_libs)
string(REPLACE ";" "" kavri_pc_cxx_libs "${kavri_pc_cxx_libs}")
foreach(pc kavri-runtime kavri-runtime-shared)
  configure_file(cmake/${pc}.pc.in ${kavri_package_dir}/${pc}.pc @ONLY)
  install(FILES ${kavri_package_dir}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The manual pages name the installed documents, so they are made when they
# are installed, for the prefix they are installed under (/usr for the
# Debian package), and compressed as Debian wants (gzip -9n: no name, no
# time, the same bytes every time).
find_program(KAVRI_GZIP gzip REQUIRED)
set(kavri_man_out ${kavri_package_dir}/man)
if(IS_ABSOLUTE ${CMAKE_INSTALL_DOCDIR})
  set(kavri_man_docdir ${CMAKE_INSTALL_DOCDIR})
else()
  set(kavri_man_docdir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}")
endif()
install(CODE "
  set(docdir \"${kavri_man_docdir}\")
  string(REPLACE \"-\" \"\\\\-\" docdir \"\${docdir}\")
  file(MAKE_DIRECTORY \"${kavri_man_out}\")
  foreach(p ${kavri_programs})
    file(READ \"${PROJECT_SOURCE_DIR}/man/\${p}.1\" page)
    string(REPLACE \"@PROJECT_VERSION@\" \"${PROJECT_VERSION}\" page \"\${page}\")
    string(REPLACE \"@KAVRI_DOCDIR@\" \"\${docdir}\" page \"\${page}\")
    file(WRITE \"${kavri_man_out}/\${p}.1\" \"\${page}\")
    execute_process(COMMAND \"${KAVRI_GZIP}\" -9nf \"${kavri_man_out}/\${p}.1\"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"gzip of \${p}.1 failed\")
    endif()
  endforeach()")
foreach(p IN LISTS kavri_programs)
  install(FILES ${kavri_man_out}/${p}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The package's copyright file (the machine-readable Debian form) and its
# changelog (in the Debian form: the package is its own upstream).
configure_file(cmake/debian/copyright ${kavri_package_dir}/copyright @ONLY)
install(CODE "
  execute_process(COMMAND \"${KAVRI_GZIP}\" -9nc \"${PROJECT_SOURCE_DIR}/cmake/debian/changelog\"
    OUTPUT_FILE \"${kavri_package_dir}/changelog.gz\" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR \"gzip of the changelog failed\")
  endif()")
install(FILES ${kavri_package_dir}/copyright ${kavri_package_dir}/changelog.gz
  docs/runtime.md docs/init-data.md docs/job-file.md docs/kavri-slot.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/images/chaos-report.svg DESTINATION ${CMAKE_INSTALL_DOCDIR}/images)
install(DIRECTORY examples/native-app examples/native-c examples/native-fortran
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# ---- Tests of the libraries' names, the installed package, the Debian package ----
# A sanitized build installs sanitized libraries, which an application
# could only link with the same sanitizer flags: those builds test neither.
if(KAVRI_TESTS AND NOT KAVRI_SANITIZE)
  add_test(NAME package.exported_symbols
    COMMAND ${KAVRI_PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/test_symbols.py
      ${PROJECT_SOURCE_DIR}/kavri $<TARGET_FILE:kavri_runtime_shared> $<TARGET_FILE:kavri_runtime>)
  add_test(NAME package.install_and_applications
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test_install.sh ${CMAKE_BINARY_DIR} ${CMAKE_CXX_COMPILER}
      ${CMAKE_C_COMPILER})
  add_test(NAME package.deb COMMAND ${PROJECT_SOURCE_DIR}/scripts/test_deb.sh ${CMAKE_BINARY_DIR}
    ${CMAKE_CXX_COMPILER} ${CMAKE_C_COMPILER})
  set_tests_properties(package.exported_symbols package.install_and_applications package.deb
    PROPERTIES LABELS package TIMEOUT 300)
endif()

# ---- The Debian package (cpack -G DEB in the build tree) ----
set(CPACK_PACKAGE_NAME kavri)
set(CPACK_PACKAGE_VENDOR "KAVRI")
set(CPACK_PACKAGE_CONTACT "KAVRI developers <devel@kavri.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "generic application wrapper and runtime of the KAVRI platform")
set(CPACK_PACKAGE_DESCRIPTION
  "The generic application wrapper of the KAVRI volunteer-computing platform,\n\
kavri-slot (a stand-in for the client, to run jobs by hand), kavri-zip and\n\
kavri-unzip, and the application runtime for native applications in C++, C\n\
and Fortran: headers, static and shared library, CMake package and\n\
pkg-config files.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_STRIP_FILES ON)
# The shared library's shlibs file (a program built against this version
# runs with any later one of the same soname) and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
file(WRITE ${kavri_package_dir}/deb/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${kavri_package_dir}/deb/triggers)
# The dependencies are read from the programs when dpkg-shlibdeps is there
# (package dpkg-dev); otherwise the libraries every C++ program needs.
find_program(KAVRI_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KAVRI_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)
