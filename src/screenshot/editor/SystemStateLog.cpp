/*
 * Turns a snapshot of the editing window's state into a block of text lines and appends it to a
 * file. A request passes through handleRequest, which calls the state callback and hands the
 * result to append; append opens the file, has block build the text and writes it in one call. A
 * direct call of append skips the request's debug lines. Nothing is kept between calls, so path
 * and time are worked out anew for each block.
 */
#include "screenshot/editor/SystemStateLog.h"

#include "common/settings/Settings.h"
#include "common/utils/TextEncoding.h"
#include "platform/process/DescriptorIo.h"
#include "platform/process/NewFile.h"

#include <QDebug>
#include <QFile>
#include <QLocale>

namespace {

// Spelled out because __func__ would name the function in this class and not the window's handler.
const char kHandlerSignature[] =
    "void SelectionWindowWidget::handle_systemStateLog(Basin::DumpDetail)";
const char kStartTitle[] = "START SYSTEM STATE LOG";
const char kEndTitle[] = "END SYSTEM STATE LOG";
// With the 22 characters of the start title, 31 + 22 + 35 dashes and letters make 88, the width of
// the separator. The end title has 20, so its line is 86 wide.
constexpr int kTitleLeadDashes = 31;
constexpr int kTitleTrailDashes = 35;
constexpr int kSeparatorDashes = 88;
// The file's line end, as the text mode of the program's runtime writes it.
const char kLineEnd[] = "\r\n";
// Read and write for the owner, nothing for group and others.
constexpr mode_t kFileMode = 0600;

// The names are indexed by the mode's value and have to stay in the order of EditMode. A value
// outside the table is written as a number, so -1 and 6 appear as they are. The space at the end
// belongs to the line.
QString editModeLine(int mode)
{
    static const char* const kNames[] = {"EDIT_MODE_NORMAL",        "EDIT_MODE_TEXT_ADD",
                                         "EDIT_MODE_ARROW_ADD",     "EDIT_MODE_FRAME_ADD",
                                         "EDIT_MODE_HIGHLIGHT_ADD", "EDIT_MODE_BLURTOOL_ADD"};
    const QString name = mode >= 0 && mode < static_cast<int>(std::size(kNames))
                             ? QString::fromLatin1(kNames[mode])
                             : QString::number(mode);
    return QStringLiteral("Screenshot action tool is at ") + name + QLatin1Char(' ');
}

QString pair(int a, int b)
{
    return QString::number(a) + QStringLiteral(", ") + QString::number(b);
}

QString titleLine(const char* title)
{
    return QString(kTitleLeadDashes, QLatin1Char('-')) + QLatin1String(title) +
           QString(kTitleTrailDashes, QLatin1Char('-'));
}

}  // namespace

QString SystemStateLog::filePath()
{
    // A backslash is no separator here: the folder and the name are always joined with "/".
    return QString::fromStdString(Settings::getStorageHiddenLocation()) + QLatin1Char('/') +
           QLatin1String(kFileName);
}

// Depends on its arguments alone for state and time; it reads neither the clock nor the window.
QByteArray SystemStateLog::block(const SystemState& state, const QDateTime& now)
{
    const QStringList lines = {
        titleLine(kStartTitle),
        // English day and month names, whatever the user's locale.
        QStringLiteral("Log Date and Time: ") +
            QLocale::c().toString(now.date(), QStringLiteral("ddd MMMM d yy")),
        QString(kSeparatorDashes, QLatin1Char('-')),
        QStringLiteral("Screenshot is currently in window captured mode! "),
        QStringLiteral("Current selected color is r,g,b: ") + state.selectedColor,
        editModeLine(state.editMode),
        QStringLiteral("Current mouse global position(x,y): ") +
            pair(state.mouseGlobalPosition.x(), state.mouseGlobalPosition.y()),
        QStringLiteral("Current edit tool bar window position(x,y): ") +
            pair(state.editToolbar.x(), state.editToolbar.y()),
        QStringLiteral("Current edit tool bar window dimension(w,h): ") +
            pair(state.editToolbar.width(), state.editToolbar.height()),
        QStringLiteral("Current action tool bar window position(x,y): ") +
            pair(state.actionToolbar.x(), state.actionToolbar.y()),
        QStringLiteral("Current action tool bar window dimension(w,h): ") +
            pair(state.actionToolbar.width(), state.actionToolbar.height()),
        titleLine(kEndTitle),
    };
    QByteArray text;
    for (const QString& line : lines) {
        // Utf8ToAnsi is given UTF-8, so each line is encoded twice: from QString to UTF-8, then to
        // the 8-bit encoding.
        text += QByteArray::fromStdString(Utf8ToAnsi(line.toUtf8().toStdString()));
        text += kLineEnd;
    }
    return text;
}

bool SystemStateLog::append(const SystemState& state)
{
    // The log tells where the user works: it is the user's alone, and a link at its name
    // is never followed.
    const FileDescriptor file =
        NewFile::openForAppend(QFile::encodeName(filePath()).constData(), kFileMode);
    // Tested before the block is built, so a failed open costs no formatting.
    if (!file.isValid())
        return false;
    // Date and time are taken once per block.
    const QByteArray text = block(state, QDateTime::currentDateTime());
    // writeAll reports success as 0, which the comparison turns into true.
    return DescriptorIo::writeAll(file.get(), text.constData(),
                                  static_cast<std::size_t>(text.size())) == 0;
}

bool SystemStateLog::handleRequest(Basin::DumpDetail detail,
                                   const std::function<SystemState()>& state)
{
    qDebug() << kHandlerSignature << " processing...";
    // Brief and full requests write the same block; they differ only in the debug line.
    switch (detail) {
    case Basin::kDumpBrief:
        qDebug() << kHandlerSignature << " Brief System State requested";
        return append(state());
    case Basin::kDumpFull:
        qDebug() << kHandlerSignature << " Full System State requested";
        return append(state());
    case Basin::kDumpSilent: return append(state());
    }
    return false;
}
