# The action toolbar and the edit toolbar, on Qt's offscreen platform.
set(toolbars_test_dir ${CMAKE_CURRENT_LIST_DIR})

tq_gtest(test_toolbars
  SOURCES ${toolbars_test_dir}/ActionToolbarTest.cpp
          ${toolbars_test_dir}/EditToolbarTest.cpp
  ENTRY offscreen settings-sandbox widget-application
  LIBS tq_widgets tq_platform tq_common Qt6::Test
  ENV HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home
      XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home/config
      QT_QPA_PLATFORM=offscreen)
