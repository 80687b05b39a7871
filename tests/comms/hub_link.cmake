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
target_link_libraries(tq_comms_test_support PUBLIC tq_comms tq_common tq_test_support Qt6::Core)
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

tq_gtest(comms_wait_deadline_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WaitDeadlineTest.cpp
  LIBS tq_comms GTest::gtest_main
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

# libFuzzer target over the frame parser: scripts/fuzz.sh comms_frame_fuzzer.
tq_fuzzer(comms_frame_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FrameParserFuzzer.cpp ${PROJECT_SOURCE_DIR}/src/comms/MessageContainer.cpp
  LIBS Boost::headers
  ENV ${comms_test_env})

# The typed payloads behind the hub header and their dispatch: scripts/fuzz.sh comms_payload_fuzzer.
tq_fuzzer(comms_payload_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PayloadFuzzer.cpp
  LIBS tq_comms ZLIB::ZLIB
  ENV ${comms_test_env})

# The stand-in hub checked on its own (Python's unittest).
add_test(NAME comms_stand_in_hub_selftest
  COMMAND ${TQ_TEST_PYTHON} -m unittest -v test_stand_in_hub
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(comms_stand_in_hub_selftest PROPERTIES ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
