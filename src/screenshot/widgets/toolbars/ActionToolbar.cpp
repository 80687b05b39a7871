#include "screenshot/widgets/toolbars/ActionToolbar.h"

#include "screenshot/widgets/StyleSheets.h"
#include "screenshot/widgets/toolbars/FileNameRules.h"

#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>

namespace {

const QString kPngSuffix = QStringLiteral(".png");

constexpr int kBoxX = 7;
constexpr int kBoxY = 5;
constexpr int kBoxWidth = 127;
constexpr int kBoxHeight = 28;
// The upload button sits 10 pixels right of the box and 6 above its top; each further
// button follows the previous one, a few pixels higher or lower to line up its image.
constexpr int kUploadGap = 10;
constexpr int kUploadRaise = 6;
constexpr int kCopyDrop = 4;
constexpr int kSaveRaise = 1;
constexpr int kPrintRaise = 2;
constexpr int kCloseRaise = 2;
constexpr int kButtonWidth = 32;
constexpr int kButtonHeight = 26;
// The hint label overlaps the bottom of the upload button by this much.
constexpr int kHintOverlap = 2;
constexpr double kTransitionStartHeight = 0.1;
constexpr int kTransitionFirstHeight = 2;
constexpr double kTransitionDivisor = 10.0;

const Qt::WindowFlags kBarFlags = Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                                  Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;

}  // namespace

ActionToolbar::ActionToolbar(QWidget* parent) : ChildWidget(parent)
{
    m_styleSheet = StyleSheets::get(QStringLiteral("screenshot_toolbar"));

    m_uploadButton = new QPushButton(this);
    m_saveButton = new QPushButton(this);
    m_printButton = new QPushButton(this);
    m_copyButton = new QPushButton(this);
    m_closeButton = new QPushButton(this);
    m_hintLabel = new QLabel(this);
    setWindowFlags(kBarFlags);
    setObjectName(QStringLiteral("popupWidget"));
    setFixedSize(kWidth, kHeight);

    m_fileNameBox = new QLineEdit(this);
    m_fileNameBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_fileNameBox->setMinimumSize(kBoxWidth, 0);
    m_fileNameBox->setObjectName(QStringLiteral("fileNameBoxPristine"));
    connect(m_fileNameBox, &QLineEdit::textChanged, this, &ActionToolbar::fileNameTextChanged);
    updateFileNameStyle();

    m_uploadButton->setObjectName(QStringLiteral("button_upload"));
    m_uploadButton->setToolTip(tr("Upload"));
    connect(m_uploadButton, &QPushButton::clicked, this, &ActionToolbar::uploadScreenshot);
    m_copyButton->setObjectName(QStringLiteral("button_cpyToClipboard"));
    m_copyButton->setToolTip(tr("Copy Screenshot to clipboard"));
    connect(m_copyButton, &QPushButton::clicked, this, &ActionToolbar::copyScreenShotToClipboard);
    m_saveButton->setObjectName(QStringLiteral("button_save"));
    m_saveButton->setToolTip(tr("Save"));
    connect(m_saveButton, &QPushButton::clicked, this, &ActionToolbar::saveScreenshot);
    m_printButton->setObjectName(QStringLiteral("button_print"));
    m_printButton->setToolTip(tr("Print"));
    connect(m_printButton, &QPushButton::clicked, this, &ActionToolbar::printScreenshot);
    m_closeButton->setObjectName(QStringLiteral("button_close"));
    m_closeButton->setToolTip(tr("Cancel"));
    connect(m_closeButton, &QPushButton::clicked, this, &ActionToolbar::cancelScreenshot);
    for (QPushButton* button :
         {m_uploadButton, m_copyButton, m_saveButton, m_printButton, m_closeButton}) {
        button->setFlat(true);
        button->installEventFilter(this);
    }
    m_looks = {
        {m_uploadButton, "upload_32x26.png", "uploadHover_32x26.png", QStringLiteral("Upload")},
        {m_copyButton, "copy_23x20.png", "copyHover_23x20.png",
         QStringLiteral("Copy Screenshot to clipboard")},
        {m_saveButton, "save_32x26.png", "saveHover_32x26.png",
         ToolbarLook::prependBlanks(QStringLiteral("Save"), 35)},
        {m_printButton, "print_32x26.png", "printHover_32x26.png",
         ToolbarLook::prependBlanks(QStringLiteral("Print"), 52)},
        {m_closeButton, "cancel_32x26.png", "cancelHover_32x26.png",
         ToolbarLook::prependBlanks(QStringLiteral("Cancel"), 62)},
    };
    ToolbarLook::preloadImages(m_looks);
    m_hintLabel->setObjectName(QStringLiteral("label_size_text_hover"));
    m_hintLabel->setText(QStringLiteral("Upload"));

    placeButtons();

    setCursor(Qt::ArrowCursor);
    m_uploadButton->clearFocus();
    clearFocus();
    setStyleSheet(m_styleSheet);
    ToolbarLook::setMaskedBackground(this, "background.png", "background_masked.png",
                                     QSize(kWidth, kHeight));

    // The bar is a window of its own that no window manager activates: a click into the
    // box gives it the keyboard itself.
    m_fileNameBox->installEventFilter(this);

    connect(m_fileNameBox, &QLineEdit::textEdited, this, &ActionToolbar::fileNameDirty);
    connect(m_fileNameBox, &QLineEdit::selectionChanged, this, &ActionToolbar::fileNameClicked);
    // The box reports its cursor and selection after its text: at an edit these still
    // tell where the edit began.
    connect(m_fileNameBox, &QLineEdit::cursorPositionChanged, this, [this] { noteEditStart(); });
    connect(m_fileNameBox, &QLineEdit::selectionChanged, this, [this] { noteEditStart(); });
}

void ActionToolbar::placeButtons()
{
    m_fileNameBox->setGeometry(kBoxX, kBoxY, kBoxWidth, kBoxHeight);
    const QRect box = m_fileNameBox->geometry();
    m_uploadButton->setGeometry(box.right() + 1 + kUploadGap, box.y() - kUploadRaise, kButtonWidth,
                                kButtonHeight);
    placeHoverLabel();
    const QRect upload = m_uploadButton->geometry();
    m_copyButton->setGeometry(upload.x() + upload.width(), upload.y() + kCopyDrop, kButtonWidth,
                              kButtonHeight);
    const QRect copy = m_copyButton->geometry();
    m_saveButton->setGeometry(copy.x() + copy.width(), copy.y() - kSaveRaise, kButtonWidth,
                              kButtonHeight);
    const QRect save = m_saveButton->geometry();
    m_printButton->setGeometry(save.x() + save.width(), save.y() - kPrintRaise, kButtonWidth,
                               kButtonHeight);
    const QRect print = m_printButton->geometry();
    m_closeButton->setGeometry(print.x() + print.width(), print.y() - kCloseRaise, kButtonWidth,
                               kButtonHeight);
}

QString ActionToolbar::fileName() const
{
    const bool typed = m_fileNameState == Dirty && !m_fileNameBox->text().isEmpty();
    QString name = (typed ? m_fileNameBox->text() : m_defaultName).simplified();
    if (!name.endsWith(kPngSuffix))
        name += kPngSuffix;
    return name;
}

void ActionToolbar::setFileName(const QString& text, const QString& defaultName)
{
    m_fileNameBox->setText(text);
    m_defaultName = defaultName;
    setFileNameState(Pristine);
    m_pristineText = m_fileNameBox->text();
}

void ActionToolbar::setFileNameState(int state)
{
    qDebug() << "ActionToolbar::setFileNameState";
    const int previous = m_fileNameState;
    m_fileNameState = state;
    if (state == previous)
        return;
    const QString inserted = insertedText(m_pristineText, m_fileNameBox->text(), m_editStart,
                                          m_fileNameBox->cursorPosition());
    const int p = m_fileNameBox->cursorPosition();
    if (state == Dirty && inserted.size() > 1) {
        // A pasted name replaces the suggestion as a whole, cleaned by the box's rules
        // before it becomes the name and the fallback.
        m_fileNameBox->setText(FileNameRules::cleaned(inserted));
        qDebug() << "FirstChar:" << m_fileNameBox->text();
        if (!m_fileNameBox->text().isEmpty())
            m_defaultName = m_fileNameBox->text();
    } else if (p < 1) {
        m_fileNameBox->setText(QString());
        m_fileNameBox->clear();
    } else {
        // The first typed character replaces the suggestion: it is the one before the
        // cursor, wherever in the suggested text the user typed it.
        m_fileNameBox->setText(m_fileNameBox->text().mid(p - 1, 1));
        qDebug() << "FirstChar:" << m_fileNameBox->text();
        // A first character that the name rules refuse (a blank, a colon, a leading
        // dot...) does not stay in the box: the suggestion remains the fallback, so that
        // no upload is ever named ".png" alone.
        const QString first = m_fileNameBox->text();
        if (!first.isEmpty() && FileNameRules::cleaned(first) == first)
            m_defaultName = first;
    }
    updateFileNameStyle();
}

void ActionToolbar::updateFileNameStyle()
{
    if (m_fileNameState == Dirty) {
        qDebug() << "ActionToolbar::updateFileNameStyle 1";
        m_fileNameBox->setObjectName(QStringLiteral("fileNameBox"));
    } else {
        qDebug() << "ActionToolbar::updateFileNameStyle 0";
        m_fileNameBox->setObjectName(QStringLiteral("fileNameBoxPristine"));
    }
    // Set again so that the rules for the new object name apply.
    m_fileNameBox->setStyleSheet(m_styleSheet);
    m_fileNameBox->update();
}

void ActionToolbar::placeHoverLabel()
{
    m_hintLabel->adjustSize();
    const QRect upload = m_uploadButton->geometry();
    m_hintLabel->setGeometry(upload.x(), upload.y() + upload.height() - kHintOverlap,
                             m_hintLabel->width(), m_hintLabel->height());
}

void ActionToolbar::focusFileName()
{
    setFocus(Qt::PopupFocusReason);
    m_fileNameBox->setFocus(Qt::PopupFocusReason);
    m_fileNameBox->selectAll();
}

void ActionToolbar::setFileNameText(const QString& text)
{
    m_fileNameBox->setText(text);
}

QString ActionToolbar::buttonStyleSheet(const QString& path) const
{
    return ToolbarLook::buttonStyleSheet(path);
}

QString ActionToolbar::prependBlanks(const QString& text, int n) const
{
    return ToolbarLook::prependBlanks(text, n);
}

bool ActionToolbar::containsIllegalCharacters(const QString& text)
{
    return FileNameRules::hasRefusedCharacters(text);
}

void ActionToolbar::show()
{
    transitionStart();
    setVisible(true);
}

void ActionToolbar::fileNameTextChanged(const QString& text)
{
    qDebug() << "void ActionToolbar::fileNameTextChanged(const QString&)"
             << " filename textchanged: " << text;
    // Qt 6 reports a keystroke as edited before changed: when the edit handler has
    // already replaced the text (the first typed character of a pristine box), this
    // notification carries the replaced text, and the replacement has been checked by
    // its own notification.
    if (text != m_fileNameBox->text())
        return;
    if (containsIllegalCharacters(text)) {
        qDebug() << " contains illegal characters";
        // Only the refused characters go, wherever they stand: a name pasted or typed
        // into the middle keeps the rest of its text. The cleaned text comes back here
        // through its own notification, which removes the blanks.
        m_fileNameBox->setText(FileNameRules::withoutRefusedCharacters(text));
        return;
    }
    if (text.contains(QLatin1Char(' '))) {
        QString joined = text;
        joined.remove(QLatin1Char(' '));
        m_fileNameBox->setText(joined);
        return;
    }
    // A name starting with a dot would be a hidden file, which the synchronisation
    // leaves out: the leading dots go as the refused characters do.
    if (text.startsWith(QLatin1Char('.'))) {
        m_fileNameBox->setText(FileNameRules::withoutLeadingDots(text));
        return;
    }
    // The text an edit of the pristine box starts from: Qt reports the edit before the
    // change, so at that moment this still holds the text before it.
    if (m_fileNameState == Pristine)
        m_pristineText = text;
}

QString ActionToolbar::insertedText(const QString& before, const QString& after, int start,
                                    int cursor)
{
    // An edit replaces the selection (or nothing, at the cursor) from `start` on and
    // leaves the cursor behind what it inserted: the text between is what was typed or
    // pasted, when the rest agrees with the text before.
    const qsizetype kept = after.size() - cursor;
    if (start >= 0 && start <= cursor && cursor <= after.size() && start <= before.size() - kept &&
        before.left(start) == after.left(start) && before.right(kept) == after.right(kept))
        return after.mid(start, cursor - start);
    // Otherwise what lies between the longest common start and the longest common end
    // that do not overlap.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    return after.mid(prefix, after.size() - prefix - suffix);
}

void ActionToolbar::noteEditStart()
{
    m_editStart = m_fileNameBox->hasSelectedText() ? m_fileNameBox->selectionStart()
                                                   : m_fileNameBox->cursorPosition();
}

void ActionToolbar::uploadScreenshot()
{
    Q_EMIT uploadScreen();
}

void ActionToolbar::saveScreenshot()
{
    qDebug() << "[SCREENSHOT] Button clicked; emitting 'saveScreen()'";
    Q_EMIT saveScreen();
}

void ActionToolbar::cancelScreenshot()
{
    Q_EMIT cancelScreen();
}

void ActionToolbar::printScreenshot()
{
    Q_EMIT printScreen();
}

void ActionToolbar::copyScreenShotToClipboard()
{
    Q_EMIT copyScreenToClipboard();
}

void ActionToolbar::transitionStart()
{
    m_firstSelection = false;
    setFixedSize(width(), kTransitionFirstHeight);
    m_currentHeight = kTransitionStartHeight;
    m_targetHeight = kTargetHeight;
    m_stopMargin = kStopMargin;
    QTimer::singleShot(kTransitionIntervalMs, this, &ActionToolbar::transitionUpdate);
}

void ActionToolbar::transitionUpdate()
{
    const int w = width();
    const int h = height();
    if (static_cast<int>(m_targetHeight - m_stopMargin) > h) {
        m_currentHeight += (m_targetHeight - m_currentHeight) / kTransitionDivisor;
        const int next = static_cast<int>(m_currentHeight);
        setFixedSize(w, next);
        resize(w, next);
        QTimer::singleShot(kTransitionIntervalMs, this, &ActionToolbar::transitionUpdate);
        return;
    }
    const int last = static_cast<int>(m_targetHeight);
    setFixedSize(w, last);
    resize(w, last);
}

void ActionToolbar::fileNameDirty(const QString&)
{
    qDebug() << "ActionToolbar::fileNameDirty";
    setFileNameState(Dirty);
}

void ActionToolbar::fileNameClicked()
{
    // The selection change that comes with the first click after the bar appeared
    // keeps the suggested name visible.
    if (!m_firstSelection) {
        m_firstSelection = true;
        return;
    }
    if (m_fileNameState == Dirty) {
        qDebug() << "capture_option::fileNameClicked dirty";
        return;
    }
    qDebug() << "capture_option::fileNameClicked pristine";
    m_fileNameBox->setText(QString());
    updateFileNameStyle();
}

void ActionToolbar::paintEvent(QPaintEvent*)
{
    // Lets the style sheet paint the bar; QWidget itself paints nothing more.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

bool ActionToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_fileNameBox && event->type() == QEvent::MouseButtonPress) {
        activateWindow();
        m_fileNameBox->setFocus(Qt::MouseFocusReason);
        return false;
    }
    switch (ToolbarLook::applyHover(m_looks, watched, event, m_hintLabel)) {
    case ToolbarLook::Hover::Entered:
        m_hintLabel->adjustSize();
        if (watched == m_uploadButton)
            placeHoverLabel();
        return true;
    case ToolbarLook::Hover::Left: return true;
    case ToolbarLook::Hover::None: break;
    }
    return QObject::eventFilter(watched, event);
}

void ActionToolbar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT cancelScreen();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
