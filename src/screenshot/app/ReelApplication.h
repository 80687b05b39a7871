#pragma once

#include <QAbstractNativeEventFilter>
#include <QApplication>

#include <cstdint>

// The program's application object. Besides being the GUI application it watches the
// native events of the program's windows: the window message kDumpLogMessage makes it
// append the ring of recent log lines to "dialogsEngine_circularbuffer_debug_log.txt" in
// the "storage_hidden_location" folder, and theme changes are logged. GUI thread only.
class ReelApplication : public QApplication, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static constexpr std::uint32_t kDumpLogMessage = 0x84E8;
    // The window message number Windows gives a theme change, kept in the log line.
    static constexpr int kThemeChangedMessage = 0x31A;

    // Qt removes the arguments it recognises from argc and argv.
    ReelApplication(int& argc, char** argv);
    ~ReelApplication() override;

    // Never consumes the event.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Appends one dump of the ring to the dump file; an empty ring writes nothing.
    static void outputCircularBufferToFile();
    // The dump file's path: the "storage_hidden_location" folder joined with its name.
    static QString dumpFilePath();

public Q_SLOTS:
    // Sends kDumpLogMessage to every top-level window of the desktop.
    void requestAllComponentsToDumpLog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
