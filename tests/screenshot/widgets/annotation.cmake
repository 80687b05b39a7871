# Annotation scene and items. The scene tests render offscreen; the view tests drive a
# real QGraphicsView on a private Xvfb of their own (they move the pointer and read the
# screen, which must not meet other tests' windows) and check pixels with ImageMagick.
set(annotation_test_dir ${CMAKE_CURRENT_LIST_DIR})

tq_gtest(annotation_scene_tests
  SOURCES
    ${annotation_test_dir}/AnnotationDrawTest.cpp
    ${annotation_test_dir}/AnnotationItemsTest.cpp
    ${annotation_test_dir}/AnnotationUndoTest.cpp
    ${annotation_test_dir}/AnnotationRenderTest.cpp
  ENTRY settings-sandbox widget-application
  LIBS tq_widgets Qt6::Widgets Qt6::Test tq_widgets_test_shared
  LABELS gui
  ENV QT_QPA_PLATFORM=offscreen)

tq_gtest(annotation_view_tests
  SOURCES
    ${annotation_test_dir}/AnnotationViewTest.cpp
  ENTRY settings-sandbox x-server widget-application
  LIBS tq_widgets Qt6::Widgets Qt6::Test PkgConfig::XCB tq_test_support_widgets
       tq_widgets_test_shared
  LABELS gui
  ENV QT_QPA_PLATFORM=xcb)
