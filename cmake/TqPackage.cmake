# The Debian package of the installed layout (cmake/TqInstall.cmake): `cpack -G DEB` in the
# release build, or scripts/package.sh. Its dependencies are computed from the shared
# libraries the executables load (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TQ_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_NAME ${TQ_PACKAGE_NAME})
# The first three numbers of the build's version; Debian's revision 1.
string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" tq_package_version "${TQ_BUILD_VERSION}")
set(CPACK_PACKAGE_VERSION ${tq_package_version})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "Brindle Zovodev packaging <packaging@brindle.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screenshot tool of the Brindle Zovodev suite")
# The extended description, after the summary line: CPack indents its lines by one blank.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Greys the desktop and lets the user click a window or drag a rectangle,
then opens the capture in an editing window with arrows, frames,
highlights, text boxes and blur. The result is uploaded into the
synchronised Screenshots folder (telling the suite's hub), saved,
printed or copied.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs the tool starts: the folder and link opener, the clipboard keeper's xclip.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, xclip")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)
include(CPack)
