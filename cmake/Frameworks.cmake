# Our platform libraries. Each framework is a shared library in
# ${ZEK_SYSTEM_DIR}/current; frameworks that the platform links weakly and
# whose older releases lack symbols also get a "legacy system" twin, built
# from the same sources with ZEK_LEGACY_SYSTEM=1, in ${ZEK_SYSTEM_DIR}/legacy.
# A process runs against the legacy system with LD_LIBRARY_PATH pointing there.
set(ZEK_SYSTEM_DIR ${CMAKE_BINARY_DIR}/system)
set(ZEK_CURRENT_SYSTEM_DIR ${ZEK_SYSTEM_DIR}/current)
set(ZEK_LEGACY_SYSTEM_DIR ${ZEK_SYSTEM_DIR}/legacy)
set(ZEK_FRAMEWORK_INCLUDE_DIR ${CMAKE_SOURCE_DIR}/frameworks/include)

# zek_add_framework(Name [WITH_LEGACY] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(zek_add_framework name)
  cmake_parse_arguments(F "WITH_LEGACY" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;PRIVATE_INCLUDES" ${ARGN})
  set(variants ${name})
  if(F_WITH_LEGACY)
    list(APPEND variants ${name}_legacy)
  endif()
  foreach(target IN LISTS variants)
    add_library(${target} SHARED ${F_SOURCES})
    set_target_properties(${target} PROPERTIES
      OUTPUT_NAME ${name}
      CXX_VISIBILITY_PRESET hidden
      C_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${target} PUBLIC ${ZEK_FRAMEWORK_INCLUDE_DIR}
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${F_PRIVATE_INCLUDES})
    target_link_libraries(${target} PUBLIC ${F_PUBLIC_LIBS} PRIVATE ${F_PRIVATE_LIBS} zek_utility zek_warnings Threads::Threads)
    target_link_options(${target} PRIVATE LINKER:--no-undefined)
    # Callers may reference a framework only through weak declarations; keep
    # it among their needed libraries all the same.
    target_link_options(${target} INTERFACE LINKER:--no-as-needed)
  endforeach()
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ZEK_CURRENT_SYSTEM_DIR})
  if(F_WITH_LEGACY)
    set_target_properties(${name}_legacy PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ZEK_LEGACY_SYSTEM_DIR})
    target_compile_definitions(${name}_legacy PRIVATE ZEK_LEGACY_SYSTEM=1)
    add_dependencies(${name} ${name}_legacy)
  endif()
endfunction()
