# The Wayland session's desktop: which kind of session a display is (Xvfb, weston's
# XWayland, none), and the desktop portal's screenshots through the stand-in portal on a
# private session bus, in this process (its time-out shortened).
tq_gtest(tq_platform_portal_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PortalGrabberTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DesktopSessionTest.cpp
  ENTRY offscreen gui-application
  LIBS tq_platform Qt6::Gui
  LABELS gui)
