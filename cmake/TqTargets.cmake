# Helpers shared by every folder of the project.

# Warnings for the project's own code; third-party headers come in as SYSTEM. With
# TQ_WERROR (the release build of CI) a warning fails the build.
option(TQ_WERROR "Treat warnings in the project's own code as errors" OFF)
function(tq_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TQ_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tq_library(<target> [FOLDERS <sub-folders...>] [LIBS <libs...>] [PRIVATE <libs...>]
#            [EXCLUDE <files...>])
# One static library from every source in the calling folder, or in the named
# sub-folders of it (one target over several folders that keep their layout). LIBS are
# the libraries its headers expose to its users; PRIVATE those only its sources use.
function(tq_library target)
  cmake_parse_arguments(ARG "" "" "FOLDERS;LIBS;PRIVATE;EXCLUDE" ${ARGN})
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_FOLDERS)
    list(TRANSFORM ARG_FOLDERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE folders)
  endif()
  set(sources "")
  foreach(folder ${folders})
    file(GLOB folder_sources CONFIGURE_DEPENDS
         ${folder}/*.cpp ${folder}/*.c ${folder}/*.h ${folder}/*.qrc)
    list(APPEND sources ${folder_sources})
  endforeach()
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
  target_link_libraries(${target} PRIVATE ${ARG_PRIVATE})
  tq_warnings(${target})
endfunction()

# What the test entry (tests/support/TestMain.cpp) can set up before the first case; the
# file says what each word does.
set(TQ_TEST_ENTRY_WORDS settings-sandbox no-user-profile offscreen x-server
    core-application gui-application widget-application widget-resources qt-log)

# tq_gtest(<target> SOURCES <files...> LIBS <libs...> [ENTRY <words...>] [LABELS <labels...>]
#          [ENV <VAR=value...>] [PROPERTIES <CTest property> <value> ...])
# One GoogleTest executable; every test case is registered with CTest on its own,
# so each runs alone (ctest -R <name>). With ENTRY its main is the test entry of
# tests/support, set up as the words (TQ_TEST_ENTRY_WORDS) ask; without, the target
# brings its own (usually GTest::gtest_main).
function(tq_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENTRY;LABELS;ENV;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  if(ARG_ENTRY)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    foreach(word ${ARG_ENTRY})
      if(NOT word IN_LIST TQ_TEST_ENTRY_WORDS)
        message(FATAL_ERROR "${target}: no test entry word ${word} (${TQ_TEST_ENTRY_WORDS})")
      endif()
      string(TOUPPER "${word}" definition)
      string(REPLACE "-" "_" definition "${definition}")
      target_compile_definitions(${target} PRIVATE TQ_TEST_ENTRY_${definition})
    endforeach()
  endif()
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

# tq_x_helper(<target> <source>)
# A small X program that tests run beside the one under test (a window of known colours,
# a clipboard manager, ...): plain xcb and tests/support HelperXcb (the library
# tq_helper_xcb), so that it starts in no time.
function(tq_x_helper target source)
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE tq_helper_xcb)
  tq_warnings(${target})
endfunction()

# tq_fuzzer(<target> SOURCES <files...> [LIBS <libs...>] [ENV <VAR=value...>])
# One libFuzzer target. With TQ_FUZZ it is built as a libFuzzer executable, run by
# scripts/fuzz.sh. Otherwise its checks are built with a plain driver
# (tests/support/FuzzReplayMain.cpp) and the test <target>_replay runs them over the
# committed inputs: the seed folder <target>_corpus next to its sources, which also
# keeps every input that once failed.
function(tq_fuzzer target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  if(TQ_FUZZ)
    add_executable(${target} ${ARG_SOURCES})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY TQ_FUZZ_TARGETS ${target})
    set(exe ${target})
  else()
    set(exe ${target}_replay)
    add_executable(${exe} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/FuzzReplayMain.cpp)
    target_link_libraries(${exe} PRIVATE tq_test_support)
    add_test(NAME ${target}_replay COMMAND ${exe} ${CMAKE_CURRENT_LIST_DIR}/${target}_corpus)
    if(ARG_ENV)
      set_tests_properties(${target}_replay PROPERTIES ENVIRONMENT "${ARG_ENV}")
    endif()
  endif()
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS})
  tq_warnings(${exe})
endfunction()
