# zek_add_gtest(target SOURCES ... [LIBS ...] [LABELS ...] [LEGACY_TOO])
# One GoogleTest executable; every test case becomes its own CTest test (and
# so its own process: plugin statics are fresh for each). With LEGACY_TOO the
# same cases run a second time against the legacy system libraries, named
# "<case>.legacy" and labelled "legacy".
find_package(GTest REQUIRED)
include(GoogleTest)

set(ZEK_CORPUS_DIR "${CMAKE_SOURCE_DIR}/../shared/corpus" CACHE PATH "Real-image corpus; tests skip where absent")

function(zek_add_gtest target)
  cmake_parse_arguments(T "LEGACY_TOO" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main zek_warnings)
  target_compile_definitions(${target} PRIVATE
    ZEK_CORPUS_DIR="${ZEK_CORPUS_DIR}"
    ZEK_BUILD_DIR="${CMAKE_BINARY_DIR}"
    ZEK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZEK_CURRENT_SYSTEM_DIR="${ZEK_CURRENT_SYSTEM_DIR}"
    ZEK_LEGACY_SYSTEM_DIR="${ZEK_LEGACY_SYSTEM_DIR}")
  set(labels ${T_LABELS})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" ENVIRONMENT "ZEK_SYSTEM=current;${T_ENVIRONMENT}" TIMEOUT 300)
  if(T_LEGACY_TOO)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_SUFFIX .legacy
      PROPERTIES LABELS "legacy;${labels}"
                 ENVIRONMENT "ZEK_SYSTEM=legacy;LD_LIBRARY_PATH=${ZEK_LEGACY_SYSTEM_DIR};${T_ENVIRONMENT}"
                 TIMEOUT 300)
  endif()
endfunction()
