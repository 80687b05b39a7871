#include "screenshot/app/ReelApplication.h"

#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/CircularBuffer.h"
#include "common/settings/Settings.h"
#include "common/utils/StorageFolder.h"
#include "platform/process/DescriptorIo.h"
#include "platform/process/NewFile.h"
#include "platform/x11/X11WindowMessage.h"

#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QWindow>

#include <exception>
#include <string>
#include <vector>

namespace {

const char kDumpFileName[] = "dialogsEngine_circularbuffer_debug_log.txt";
const char kDumpTitle[] = "START TQ DIALOG CIRCULAR BUFFER LOG";
constexpr int kTitleLeadDashes = 31;
constexpr int kTitleTrailDashes = 35;
constexpr int kSeparatorDashes = 88;
const char kLinePrefix[] = "[Screenshot]: ";
constexpr mode_t kDumpFileMode = 0600;

std::vector<std::string> ringLines()
{
    ChatterLib::ChatterLibInitializer* library = ChatterLib::ChatterLibInitializer::global();
    if (!library)
        return {};
    const auto ring = library->GetCircularBuffer();
    if (!ring)
        return {};
    // Copies made under the ring's lock: other threads log on while the file is written.
    return ring->lines();
}

}  // namespace

ReelApplication::ReelApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    installNativeEventFilter(this);
    // A filter on the application object sees the events of every object, the theme
    // change that each window receives among them.
    installEventFilter(this);
}

ReelApplication::~ReelApplication()
{
    removeNativeEventFilter(this);
}

bool ReelApplication::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    const auto number = X11WindowMessage::messageNumber(eventType, message);
    if (number && *number == kDumpLogMessage)
        outputCircularBufferToFile();
    return false;
}

bool ReelApplication::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ThemeChange) {
        if (const auto* window = qobject_cast<QWindow*>(watched)) {
            qDebug() << "virtual bool ReelApplication::winEventFilter(MSG*, long int*)"
                     << "WM_THEMECHANGED: " << kThemeChangedMessage
                     << reinterpret_cast<void*>(window->winId());
        }
    }
    return QApplication::eventFilter(watched, event);
}

QString ReelApplication::dumpFilePath()
{
    // Paths here always separate with "/", whatever the folder's text holds.
    const QString folder = QString::fromStdString(Settings::getStorageHiddenLocation());
    return folder + QLatin1Char('/') + QLatin1String(kDumpFileName);
}

void ReelApplication::outputCircularBufferToFile()
{
    try {
        const std::vector<std::string> lines = ringLines();
        if (lines.empty())
            return;
        const QString path = dumpFilePath();
        // The storage folder may not exist yet: the dump is the first to write into it.
        // The ring holds what the program logged: folder and dump are the user's alone.
        StorageFolder::prepare(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString());
        const FileDescriptor file =
            NewFile::openForAppend(QFile::encodeName(path).constData(), kDumpFileMode);
        if (!file.isValid())
            return;

        QByteArray dump;
        dump += QByteArray(kTitleLeadDashes, '-') + kDumpTitle +
                QByteArray(kTitleTrailDashes, '-') + '\n';
        dump += "Log Date and Time: " +
                QDateTime::currentDateTime()
                    .toString(QStringLiteral("ddd MMMM d yy h:m:s ap"))
                    .toUtf8() +
                '\n';
        dump += QByteArray(kSeparatorDashes, '-') + '\n';
        // The ring's bytes go out as they are (encrypted lines stay encrypted).
        for (const std::string& line : lines)
            dump += kLinePrefix + QByteArray::fromStdString(line) + '\n';
        DescriptorIo::writeAll(file.get(), dump.constData(), static_cast<std::size_t>(dump.size()));
    } catch (const std::exception& e) {
        qDebug() << "Standard Exception Caught: " << e.what();
    } catch (...) {
        qDebug() << "static void ReelApplication::outputCircularBufferToFile()"
                 << " Unknown Exception Caught";
    }
}

void ReelApplication::requestAllComponentsToDumpLog()
{
    X11WindowMessage::broadcast(kDumpLogMessage);
}
