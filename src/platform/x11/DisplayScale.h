#pragma once

// The display's scale and the pixels the program works in. The capture overlay shows the
// desktop one to one and takes its selections in the desktop's own pixels, so Qt's
// scaling of logical coordinates (from Xft.dpi, QT_SCALE_FACTOR or QT_SCREEN_SCALE_FACTORS)
// is turned off for the process: one widget pixel is one device pixel at any scale.
namespace DisplayScale {

// Makes Qt work in device pixels; to be called before the application object is built.
void useDevicePixels();

// The device pixels per widget pixel on the primary screen: 1.0 once useDevicePixels() has
// taken effect, whatever the display's text size (Xft.dpi), and 1.0 without a screen.
double factorX();
double factorY();

}  // namespace DisplayScale
