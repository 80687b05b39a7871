# Tests of the hub link's lower half: message container and frame, transport, hub
# registration client, peer-socket ownership. The transport and hub client tests run
# against tests/comms/stand_in_hub.py, a hub written apart from the program's code.

set(comms_test_env
  XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/xdg-config-empty
  HOME=${CMAKE_CURRENT_BINARY_DIR}/home-empty)

add_library(tq_comms_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/GoldenFrames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransportTestSupport.cpp)
target_include_directories(tq_comms_test_support PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tq_comms_test_support PUBLIC tq_comms tq_chatter_lib tq_test_support Qt6::Core)
target_compile_definitions(tq_comms_test_support PRIVATE
  TQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TQ_PYTHON="${TQ_TEST_PYTHON}")
tq_warnings(tq_comms_test_support)

tq_gtest(comms_frames_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MessageContainerTest.cpp
  LIBS tq_comms_test_support GTest::gtest_main
  ENV ${comms_test_env})

tq_gtest(comms_transport_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransportTest.cpp
  LIBS tq_comms_test_support GTest::gtest_main
  LABELS concurrency
  ENV ${comms_test_env})

tq_gtest(comms_hub_client_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HubClientTest.cpp
  LIBS tq_comms_test_support GTest::gtest_main
  LABELS concurrency
  ENV ${comms_test_env})

tq_gtest(comms_repeated_failure_log_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RepeatedFailureLogTest.cpp
  LIBS tq_comms_test_support GTest::gtest_main
  ENV ${comms_test_env})

tq_gtest(comms_peer_socket_owner_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PeerSocketOwnerTest.cpp
  LIBS tq_comms_test_support GTest::gtest_main
  ENV ${comms_test_env})

# libFuzzer target over the frame parser (clang only): scripts/fuzz-frames.sh.
option(TQ_COMMS_FUZZ "Build the hub link's frame parser fuzzer (needs clang)" OFF)
if(TQ_COMMS_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TQ_COMMS_FUZZ needs clang++ (-fsanitize=fuzzer)")
  endif()
  add_executable(comms_frame_fuzzer
    ${CMAKE_CURRENT_LIST_DIR}/FrameParserFuzzer.cpp
    ${PROJECT_SOURCE_DIR}/src/comms/MessageContainer.cpp)
  target_include_directories(comms_frame_fuzzer PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(comms_frame_fuzzer PRIVATE Boost::headers)
  target_compile_options(comms_frame_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(comms_frame_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  tq_warnings(comms_frame_fuzzer)
endif()

# The stand-in hub checked on its own (Python's unittest).
add_test(NAME comms_stand_in_hub_selftest
  COMMAND ${TQ_TEST_PYTHON} -m unittest -v test_stand_in_hub
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(comms_stand_in_hub_selftest PROPERTIES ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
