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
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# ---- The runtime library an application links ----
# One archive holds the runtime, process control and the support library it
# uses, so that an application names one library (and threads) whichever way
# it builds.
set_target_properties(kavri_api kavri_lib PROPERTIES POSITION_INDEPENDENT_CODE ON)
set(kavri_runtime_objects $<TARGET_OBJECTS:kavri_api> $<TARGET_OBJECTS:kavri_proc> $<TARGET_OBJECTS:kavri_lib>)
add_library(kavri_runtime STATIC ${kavri_runtime_objects})
add_library(kavri_runtime_shared SHARED ${kavri_runtime_objects})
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

# ---- Tests of the installed package and of the Debian package ----
# A sanitized build installs sanitized libraries, which an application
# could only link with the same sanitizer flags: those builds test neither.
if(KAVRI_TESTS AND NOT KAVRI_SANITIZE)
  add_test(NAME package.install_and_native_app
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test_install.sh ${CMAKE_BINARY_DIR} ${CMAKE_CXX_COMPILER})
  add_test(NAME package.deb COMMAND ${PROJECT_SOURCE_DIR}/scripts/test_deb.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package.install_and_native_app package.deb PROPERTIES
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
