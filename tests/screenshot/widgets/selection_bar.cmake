# The selection bar, the colour dialog, the notice, the message box, the style sheets and
# the image bundle. Qt's offscreen platform: no X server needed.
set(selection_bar_test_dir ${CMAKE_CURRENT_LIST_DIR})

tq_gtest(test_selection_bar
  SOURCES ${selection_bar_test_dir}/ActionToolbarSelectionTest.cpp
          ${selection_bar_test_dir}/DialogsTest.cpp
          ${selection_bar_test_dir}/StyleSheetsTest.cpp
          ${selection_bar_test_dir}/ImagesTest.cpp
  ENTRY offscreen settings-sandbox widget-application widget-resources
  LIBS tq_widgets tq_platform tq_common Qt6::Test tq_widgets_test_shared
  ENV QT_QPA_PLATFORM=offscreen)

# The image files themselves, read with Python's struct and zlib rather than Qt.
add_test(NAME test_selection_bar_image_files
         COMMAND ${Python3_EXECUTABLE} ${selection_bar_test_dir}/check_image_files.py ${PROJECT_SOURCE_DIR})
