# What `cmake --install` puts under the prefix, and the Debian package made
# from it with `cpack -G DEB`:
#   bin/                      wrapper, kavri-slot, kavri-zip, kavri-unzip
#   include/kavri/            the runtime's public headers
#   lib/libkavri_runtime.a    the runtime with its support library inside
#   lib/libkavri_runtime.so*  the same as a shared library
#   lib/cmake/Kavri/          find_package(Kavri): Kavri::runtime (static)
#                             and Kavri::runtime_shared
#   lib/pkgconfig/kavri-runtime.pc
#   share/man/man1/           the programs' manual pages
#   share/doc/kavri/          runtime.md, init-data.md, job-file.md and the native-app example
# Both libraries show an application nothing but the public face: the calls
# and records of kavri/.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# ---- The runtime library an application links ----
# One library holds the runtime and the support library it uses, so that an
# application names one library (and threads) whichever way it builds.
set_target_properties(kavri_api kavri_lib PROPERTIES POSITION_INDEPENDENT_CODE ON)
set(kavri_runtime_objects $<TARGET_OBJECTS:kavri_api> $<TARGET_OBJECTS:kavri_lib>)
set(kavri_package_dir ${CMAKE_BINARY_DIR}/package)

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
set(kavri_programs wrapper kavri-slot kavri-zip kavri-unzip)
install(TARGETS ${kavri_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kavri_runtime kavri_runtime_shared EXPORT KavriTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${KAVRI_PUBLIC_HEADERS} ${KAVRI_PUBLIC_INCLUDE_DIR}/kavri/kavri_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kavri)

set(kavri_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Kavri)
install(EXPORT KavriTargets NAMESPACE Kavri:: DESTINATION ${kavri_cmake_dir})
configure_package_config_file(cmake/KavriConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/KavriConfig.cmake INSTALL_DESTINATION ${kavri_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/KavriConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/KavriConfig.cmake
  ${CMAKE_BINARY_DIR}/package/KavriConfigVersion.cmake DESTINATION ${kavri_cmake_dir})

# The pkg-config file finds its prefix from where it lies, so that the
# same file serves any install prefix and the Debian package.
file(RELATIVE_PATH kavri_pc_to_prefix
  /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" kavri_pc_to_prefix "${kavri_pc_to_prefix}")
configure_file(cmake/kavri-runtime.pc.in ${CMAKE_BINARY_DIR}/package/kavri-runtime.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/kavri-runtime.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The pages carry the project's version in their heading.
foreach(p IN LISTS kavri_programs)
  configure_file(man/${p}.1 ${CMAKE_BINARY_DIR}/man/${p}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${p}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES docs/runtime.md docs/init-data.md docs/job-file.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/native-app DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# ---- Tests of the libraries' names, the installed package, the Debian package ----
# A sanitized build installs sanitized libraries, which an application
# could only link with the same sanitizer flags: those builds test neither.
if(KAVRI_TESTS AND NOT KAVRI_SANITIZE)
  add_test(NAME package.exported_symbols
    COMMAND ${KAVRI_PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/test_symbols.py
      ${PROJECT_SOURCE_DIR}/kavri $<TARGET_FILE:kavri_runtime_shared> $<TARGET_FILE:kavri_runtime>)
  add_test(NAME package.install_and_native_app
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test_install.sh ${CMAKE_BINARY_DIR} ${CMAKE_CXX_COMPILER})
  add_test(NAME package.deb COMMAND ${PROJECT_SOURCE_DIR}/scripts/test_deb.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package.exported_symbols package.install_and_native_app package.deb PROPERTIES
    LABELS package TIMEOUT 300)
endif()

# ---- The Debian package (cpack -G DEB in the build tree) ----
set(CPACK_PACKAGE_NAME kavri)
set(CPACK_PACKAGE_VENDOR "KAVRI")
set(CPACK_PACKAGE_CONTACT "KAVRI developers <devel@kavri.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "KAVRI volunteer-computing wrapper, client simulator, archive tools and runtime SDK")
set(CPACK_PACKAGE_DESCRIPTION
  "The generic application wrapper of the KAVRI platform, kavri-slot (a stand-in for the\n\
client to run jobs by hand), kavri-zip and kavri-unzip, and the application runtime\n\
for native applications: headers, static and shared library, CMake package and\n\
pkg-config file.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_STRIP_FILES ON)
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
