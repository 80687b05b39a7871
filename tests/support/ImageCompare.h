#pragma once

#include <string>

// Screenshots and pixel comparison through ImageMagick, apart from Qt.
namespace tqtest {

// Saves the root window of the current DISPLAY (import -window root), or the area
// "WxH+X+Y" of it, to a file; false when import fails.
bool captureScreen(const std::string& path, const std::string& area = std::string());

// The number of pixels that differ between two image files, in the area "WxH+X+Y" of
// both when given (compare -metric AE); -1 when the comparison failed.
long differingPixels(const std::string& a, const std::string& b,
                     const std::string& area = std::string());

}  // namespace tqtest
