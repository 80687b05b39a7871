# Helpers shared by every folder of the project.

# Warnings for the project's own code; third-party headers come in as SYSTEM.
function(tq_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# tq_library(<target> [LIBS <libs...>])
# One static library from every source in the calling folder.
function(tq_library target)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|c)$")
  if(NOT compiled)
    # A folder whose code is still headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_LIBS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  tq_warnings(${target})
endfunction()

# tq_gtest(<target> SOURCES <files...> LIBS <libs...> [LABELS <labels...>] [ENV <VAR=value...>]
#          [PROPERTIES <CTest property> <value> ...])
# One GoogleTest executable; every test case is registered with CTest on its own,
# so each runs alone (ctest -R <name>).
function(tq_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENV;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  # Every test stands on the one test-support library (tests/support).
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} tq_test_support GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    TQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TQ_BINARY_DIR="${PROJECT_BINARY_DIR}")
  tq_warnings(${target})
  include(GoogleTest)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS)
  # Labels and environment lists are applied after discovery: passed through
  # gtest_discover_tests' PROPERTIES they would be flattened to their first element.
  if("concurrency" IN_LIST ARG_LABELS)
    # The ThreadSanitizer build compiles only these (see concurrency_tests).
    set_property(GLOBAL APPEND PROPERTY TQ_CONCURRENCY_TEST_TARGETS ${target})
  endif()
  # No test reads the system's machine-wide store (/etc/brindle-registry): unless a
  # test names its own, it gets a folder that is never created.
  if(NOT ARG_ENV MATCHES "TQ_MACHINE_REGISTRY=")
    list(PREPEND ARG_ENV "TQ_MACHINE_REGISTRY=${PROJECT_BINARY_DIR}/test-homes/no-machine-registry")
  endif()
  if(ARG_LABELS OR ARG_ENV OR ARG_PROPERTIES)
    set(props "")
    if(ARG_LABELS)
      string(APPEND props " LABELS [==[${ARG_LABELS}]==]")
    endif()
    if(ARG_ENV)
      string(APPEND props " ENVIRONMENT [==[${ARG_ENV}]==]")
    endif()
    foreach(item ${ARG_PROPERTIES})
      string(APPEND props " [==[${item}]==]")
    endforeach()
    set(extra ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
    file(WRITE ${extra}
         "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES${props})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${extra})
  endif()
endfunction()
