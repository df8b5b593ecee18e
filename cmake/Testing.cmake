# zek_add_gtest(target SOURCES ... [LIBS ...] [LABELS ...] [LEGACY_TOO] [CORPUS])
# One GoogleTest executable; every test case becomes its own CTest test (and
# so its own process: plugin statics are fresh for each). With LEGACY_TOO the
# same cases run a second time against the legacy system libraries, named
# "<case>.legacy" and labelled "legacy". CORPUS marks conformance tests over
# the real-image corpus: labelled "corpus", and defined only when ctest finds
# the corpus (ZEK_CORPUS_DIR in its environment, else the default below).
find_package(GTest REQUIRED)
include(GoogleTest)

set(ZEK_CORPUS_DIR "${CMAKE_SOURCE_DIR}/../shared/corpus" CACHE PATH
  "Real-image corpus for the corpus-labelled tests (the environment's ZEK_CORPUS_DIR wins at run time)")

function(zek_add_gtest target)
  cmake_parse_arguments(T "LEGACY_TOO;CORPUS" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(T_CORPUS)
    list(APPEND T_LABELS corpus)
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} zek_test_helpers zek_utility GTest::gtest GTest::gmock GTest::gtest_main zek_warnings)
  target_compile_definitions(${target} PRIVATE
    ZEK_DEFAULT_CORPUS_DIR="${ZEK_CORPUS_DIR}"
    ZEK_BUILD_DIR="${CMAKE_BINARY_DIR}"
    ZEK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZEK_CURRENT_SYSTEM_DIR="${ZEK_CURRENT_SYSTEM_DIR}"
    ZEK_LEGACY_SYSTEM_DIR="${ZEK_LEGACY_SYSTEM_DIR}")
  # List-valued properties (several environment entries, labels) do not
  # survive gtest_discover_tests' PROPERTIES, which splits them into names;
  # they are set by a small include file that ctest runs after discovery.
  _zek_sanitizer_environment(sanitizer_env)
  list(APPEND T_ENVIRONMENT ${sanitizer_env})
  _zek_gtest_register(${target} "" "ZEK_SYSTEM=current;${T_ENVIRONMENT}" "${T_LABELS}")
  if(T_LEGACY_TOO)
    _zek_gtest_register(${target} .legacy
      "ZEK_SYSTEM=legacy;LD_LIBRARY_PATH=${ZEK_LEGACY_SYSTEM_DIR};${T_ENVIRONMENT}" "legacy;${T_LABELS}")
  endif()
endfunction()

# The sanitizer runtime's options for every test process of this build.
function(_zek_sanitizer_environment out)
  set(env "")
  if(ZEK_SANITIZE STREQUAL "address")
    # The interface-9 class tables are kept by the host for good, by design.
    # The leak checker's own record of dynamic TLS blocks goes stale on this
    # glibc once a library with thread-local data is opened late (its tracer
    # then crashes at exit, whatever the program did); unrecorded, those
    # blocks are still found through each thread's TLS vector on the heap.
    set(env "LSAN_OPTIONS=print_suppressions=0:suppressions=${CMAKE_SOURCE_DIR}/plugin/lsan.supp;ASAN_OPTIONS=intercept_tls_get_addr=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  elseif(ZEK_SANITIZE STREQUAL "thread")
    set(env "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
  endif()
  set(${out} "${env}" PARENT_SCOPE)
endfunction()

# zek_add_script_test(name COMMAND ... [LABELS ...])
# A test that is a program of its own (a Python script driving a browser),
# with the same sanitizer environment as the GoogleTest cases.
function(zek_add_script_test name)
  cmake_parse_arguments(T "" "" "COMMAND;LABELS" ${ARGN})
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  _zek_sanitizer_environment(env)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${env}" LABELS "${T_LABELS}")
endfunction()

function(_zek_gtest_register target suffix environment labels)
  string(MAKE_C_IDENTIFIER "${target}${suffix}_TESTS" list_name)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_SUFFIX "${suffix}"
    TEST_LIST ${list_name}
    PROPERTIES TIMEOUT 300)
  if("corpus" IN_LIST labels)
    _zek_only_with_corpus()
  endif()
  list(REMOVE_ITEM environment "")
  list(REMOVE_ITEM labels "")
  set(props "ENVIRONMENT [==[${environment}]==]")
  if(labels)
    string(APPEND props " LABELS [==[${labels}]==]")
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${list_name}_properties.cmake)
  file(WRITE ${file} "if(${list_name})\n  set_tests_properties(\${${list_name}} PROPERTIES ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# Replaces the discovery include gtest_discover_tests just added with one that
# runs it only where the corpus is: without it the tests do not exist, and
# `./zek test` says so after the summary.
function(_zek_only_with_corpus)
  get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(POP_BACK includes discovery)
  get_filename_component(name "${discovery}" NAME_WE)
  set(wrapper ${CMAKE_CURRENT_BINARY_DIR}/${name}_if_corpus.cmake)
  file(WRITE ${wrapper} "set(_zek_corpus \"\$ENV{ZEK_CORPUS_DIR}\")
if(NOT _zek_corpus)
  set(_zek_corpus [==[${ZEK_CORPUS_DIR}]==])
endif()
if(EXISTS \"\${_zek_corpus}/INDEX.tsv\")
  include([==[${discovery}]==])
endif()
")
  list(APPEND includes ${wrapper})
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${includes})
endfunction()
