# Tests of the hub link's upper half: typed messages and their fields, handlers and
# dispatch, and the hub connection object against tests/comms/stand_in_hub.py.

set(typed_messages_env
  XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/xdg-config-empty
  HOME=${CMAKE_CURRENT_BINARY_DIR}/home-empty)

add_library(tq_typed_messages_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/StringFieldScript.cpp)
target_link_libraries(tq_typed_messages_test_support PUBLIC tq_comms_test_support Qt6::Core)
target_compile_definitions(tq_typed_messages_test_support PRIVATE
  TQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TQ_PYTHON="${TQ_TEST_PYTHON}")
tq_warnings(tq_typed_messages_test_support)

tq_gtest(comms_typed_messages_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MessageFieldsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MessageDispatchTest.cpp
  LIBS tq_typed_messages_test_support GTest::gtest_main
  ENV ${typed_messages_env})

tq_gtest(comms_communication_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommunicationTest.cpp
  LIBS tq_typed_messages_test_support GTest::gtest_main
  LABELS concurrency
  ENV ${typed_messages_env})
