#include "platform/x11/DisplayScale.h"

#include "platform/process/OriginalEnvironment.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGlobal>

namespace {

// The variables through which Qt scales logical coordinates; with them gone and the
// platform's own scaling off, Qt's scale factor is 1 on every screen.
const char* const kScalingVariables[] = {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                         "QT_DEVICE_PIXEL_RATIO", "QT_AUTO_SCREEN_SCALE_FACTOR"};
const char kHighDpiScalingVariable[] = "QT_ENABLE_HIGHDPI_SCALING";

const QScreen* primaryScreen()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::primaryScreen()
               : nullptr;
}

}  // namespace

namespace DisplayScale {

void useDevicePixels()
{
    // Only for this program: the programs it starts scale as the user set them up.
    for (const char* name : kScalingVariables) {
        OriginalEnvironment::remember(name);
        qunsetenv(name);
    }
    OriginalEnvironment::remember(kHighDpiScalingVariable);
    qputenv(kHighDpiScalingVariable, "0");
}

double factorX()
{
    const QScreen* screen = primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

double factorY()
{
    return factorX();
}

}  // namespace DisplayScale
