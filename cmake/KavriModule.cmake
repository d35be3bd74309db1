# kavri_module(NAME [DEPS lib...] [TEST_DEPS lib...] [EXCLUDE regex])
#
# One subsystem folder = one static library named kavri_<NAME>. Every .cpp
# under the folder (subfolders included) belongs to it, except the tests,
# which go into one test program per kind, named by the end of their file
# name; each test carries the folder's label and its kind's label, so that
# for example `ctest -L unit` runs every unit test and `ctest -L api` every
# test of api/ (the slow ones included):
#   *_test.cpp      -> kavri_<NAME>_tests, labels "<NAME>" and "unit": fast
#                      tests within the test program's own process (a death
#                      test's child aside); they start no program and wait
#                      no longer than milliseconds
#   *_e2etest.cpp   -> kavri_<NAME>_e2e_tests, labels "<NAME>" and "e2e": the
#                      programs as users run them (the wrapper under the
#                      client simulator, kavri-slot, kavri-zip, kavri-unzip),
#                      other real processes, or real waits of seconds
#   *_slowtest.cpp  -> kavri_<NAME>_slow_tests, labels "slow_<NAME>" and
#                      "slow": real waits of tens of seconds (over ~20 s)
#   *_test_hooks.cpp -> kavri_<NAME>_test_hooks, an object library of what
#                      tests need of the folder's internals (resets, hooks, a
#                      clock of their own); linked whole by the folder's test
#                      programs and by those of the folders that use it (so
#                      that what a hooks file sets up at start-up holds in
#                      each of them), never by a program
#   *_main.cpp      -> program entry points, declared with kavri_program()
#   testdata/       -> fixtures, never compiled
#   paths matching EXCLUDE -> not part of the module (a project of its own)
function(kavri_module NAME)
  cmake_parse_arguments(M "" "EXCLUDE" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_src "")
  set(unit_src "")
  set(e2e_src "")
  set(slow_src "")
  set(hooks_src "")
  foreach(f IN LISTS all_src)
    if(f MATCHES "/testdata/")
      continue()
    elseif(M_EXCLUDE AND f MATCHES "${M_EXCLUDE}")
      continue()
    elseif(f MATCHES "_test_hooks\\.cpp$")
      list(APPEND hooks_src ${f})
    elseif(f MATCHES "_slowtest\\.cpp$")
      list(APPEND slow_src ${f})
    elseif(f MATCHES "_e2etest\\.cpp$")
      list(APPEND e2e_src ${f})
    elseif(f MATCHES "_test\\.cpp$")
      list(APPEND unit_src ${f})
    elseif(f MATCHES "_main\\.cpp$")
      continue()
    else()
      list(APPEND lib_src ${f})
    endif()
  endforeach()

  set(target kavri_${NAME})
  if(lib_src)
    add_library(${target} STATIC ${lib_src})
  else()
    add_library(${target} INTERFACE)
  endif()
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${M_DEPS} Threads::Threads)
  else()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${M_DEPS} Threads::Threads)
  endif()

  # The hooks of this folder and of the folders it uses (a test of the
  # wrapper may run lib's retries on the test clock, say). An object
  # library: every test program takes all of its objects, not only those
  # it names, so a hooks file's start-up setting (the wrapper's guardian
  # program) holds in every one.
  set(hooks "")
  if(hooks_src)
    add_library(${target}_test_hooks OBJECT ${hooks_src})
    target_link_libraries(${target}_test_hooks PUBLIC ${target})
    list(APPEND hooks ${target}_test_hooks)
  endif()
  foreach(dep IN LISTS M_DEPS)
    if(TARGET ${dep}_test_hooks)
      list(APPEND hooks ${dep}_test_hooks)
    endif()
  endforeach()

  if(KAVRI_TESTS)
    foreach(test_kind IN ITEMS unit e2e slow)
      set(src ${${test_kind}_src})
      if(NOT src)
        continue()
      endif()
      if(test_kind STREQUAL "unit")
        set(exe ${target}_tests)
        set(labels ${NAME} unit)
        set(timeout 300)
      elseif(test_kind STREQUAL "e2e")
        set(exe ${target}_e2e_tests)
        set(labels ${NAME} e2e)
        set(timeout 300)
      else()
        set(exe ${target}_slow_tests)
        set(labels slow_${NAME} slow)
        set(timeout 600)
      endif()
      add_executable(${exe} ${src})
      set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      target_link_libraries(${exe} PRIVATE ${target} ${hooks} kavri_test_support ${M_TEST_DEPS} GTest::gtest GTest::gtest_main)
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${timeout}
        TEST_LIST ${exe}_list)
      # Two labels per test: the properties above cannot carry a list, so a
      # file that CTest reads after the discovered tests gives them.
      set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake)
      file(WRITE ${labels_file}
        "if(${exe}_list)\n  set_tests_properties(\${${exe}_list} PROPERTIES LABELS \"${labels}\")\nendif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
    endforeach()
  endif()
endfunction()

# kavri_program(NAME SOURCE DEPS...) - a thin executable in build/bin/.
function(kavri_program NAME SOURCE)
  add_executable(${NAME} ${SOURCE})
  target_link_libraries(${NAME} PRIVATE ${ARGN})
endfunction()
