/*
 * Drives the small bar of the capture overlay. The constructor builds buttons, labels and nested
 * layouts, and each button click runs a slot that does no more than emit a signal for the owner.
 * Hover events of the buttons arrive in eventFilter, which hands the shared button table and the
 * hint label to ToolbarLook. Width and height are managed apart: setSelectionSize fixes the width
 * from the contents, while the drop-down changes the height alone and carries the current width
 * along. The drop-down is a chain of single-shot timer ticks, begun by show and ended by not
 * arming the timer again.
 */
#include "screenshot/widgets/toolbars/ActionToolbarSelection.h"

#include "screenshot/widgets/StyleSheets.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

// Hints start at the left of the bar; leading blanks move each under its button.
constexpr int kRecaptureHintIndent = 15;
constexpr int kCancelHintIndent = 50;

constexpr int kFirstRowSpacing = 1;
constexpr int kSecondRowSpacing = 2;
constexpr int kColumnSpacing = 1;
constexpr int kOuterSpacing = 1;

// Drops the cached sizes of a layout and of every layout inside it.
void invalidateLayouts(QLayout* layout)
{
    // An item that holds a widget has no layout, so the recursion ends here for buttons and
    // labels.
    if (!layout)
        return;
    for (int i = 0; i < layout->count(); ++i)
        invalidateLayouts(layout->itemAt(i)->layout());
    // Invalidating a layout does not reach the ones nested in it, which is why the loop above
    // visits them first.
    layout->invalidate();
}

// The layout comes back without a parent; the caller must hand it to addLayout or setLayout, which
// then owns it.
QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

ActionToolbarSelection::ActionToolbarSelection(QWidget* parent, int transitionIntervalMs)
    : ChildWidget(parent)
{
    m_styleSheet = StyleSheets::get(QStringLiteral("screenshot_popup"));
    // Single shot, so that transitionUpdate decides after each step whether another one follows.
    m_transitionTimer.setSingleShot(true);
    m_transitionTimer.setInterval(transitionIntervalMs);
    connect(&m_transitionTimer, &QTimer::timeout, this, &ActionToolbarSelection::transitionUpdate);

    // Made before the buttons, because their event filter passes this label on.
    m_hintLabel = new QLabel(this);
    // Without Qt::Window: a bar with a parent stays a child widget.
    setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                   Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    setObjectName(QStringLiteral("actionToolBarSelectionWidget"));

    m_captureButton =
        makeButton("button_capture_screen", &ActionToolbarSelection::request_captureScreen);
    m_recaptureButton =
        makeButton("button_recapture_screen", &ActionToolbarSelection::handle_recaptureScreen);
    m_closeButton = makeButton("button_close_selection", &ActionToolbarSelection::cancelScreenshot);
    // The table copies the button pointers, so it has to be filled after the makeButton calls.
    m_looks = {
        {m_captureButton, "captureImage_32x26.png", "captureImageHover_32x26.png",
         QStringLiteral(" Capture an image")},
        {m_recaptureButton, "reCapture_32x26.png", "reCaptureHover_32x26.png",
         ToolbarLook::prependBlanks(QStringLiteral("Re-capture an image"), kRecaptureHintIndent)},
        {m_closeButton, "cancel_32x26.png", "cancelHover_32x26.png",
         ToolbarLook::prependBlanks(QStringLiteral("Cancel"), kCancelHintIndent)},
    };
    ToolbarLook::preloadImages(m_looks);

    // The bar is the parent of this label and deletes it. Only the labels whose text changes later
    // are kept as members.
    QLabel* sizeText =
        makeLabel("label_size_capture_text", QStringLiteral("Size: "),
                  "font-family: \"Open Sans\"; color: rgb(173,173,173); font-size: 11px;");
    m_sizeLabel =
        makeLabel("label_size_capture", QStringLiteral("485x500"),
                  "font-family: \"Open Sans\"; color: rgb(173,173,173); font-weight: 700; "
                  "font-size: 9px; padding: 5px;");
    QLabel* emptySpace =
        makeLabel("label_empty_space", QStringLiteral(" "),
                  "font-family: \"Open Sans\"; color: rgb(173,173,173); font-weight: 400;  "
                  "font-size: 9px;");
    m_hintLabel->setObjectName(QStringLiteral("label_size_text_hover"));
    m_hintLabel->setText(QStringLiteral(" Capture an image"));
    m_hintLabel->setStyleSheet(
        QStringLiteral("font-family: \"Open Sans\"; color: rgb(173,173,173); "
                       "font-size: 9px; font-weight: 400; padding: 4px;"));
    buildLayout(sizeText, emptySpace);

    setCursor(Qt::ArrowCursor);
    clearFocus();
    setStyleSheet(m_styleSheet);
    // Comes after the layout and the style sheets, since fonts and padding enter into the measured
    // size.
    adjustSize();
}

// The object name lets the style sheet address a single button, and the event filter routes the
// button's events through this bar for the hover look.
QPushButton* ActionToolbarSelection::makeButton(const char* objectName,
                                                void (ActionToolbarSelection::*slot)())
{
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFlat(true);
    connect(button, &QPushButton::clicked, this, slot);
    button->installEventFilter(this);
    return button;
}

QLabel* ActionToolbarSelection::makeLabel(const char* objectName, const QString& text,
                                          const char* styleSheet)
{
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setText(text);
    label->setStyleSheet(QString::fromLatin1(styleSheet));
    return label;
}

void ActionToolbarSelection::buildLayout(QLabel* sizeText, QLabel* emptySpace)
{
    QHBoxLayout* first = row(kFirstRowSpacing);
    first->addWidget(m_captureButton);
    first->addWidget(m_recaptureButton);
    first->addWidget(m_closeButton);
    first->addWidget(sizeText);
    first->addWidget(m_sizeLabel);
    first->addWidget(emptySpace);

    QHBoxLayout* second = row(kSecondRowSpacing);
    second->addWidget(m_hintLabel);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kColumnSpacing);
    column->addLayout(first);
    column->addLayout(second);

    QHBoxLayout* outer = row(kOuterSpacing);
    outer->addLayout(column);
    // The bar now owns the whole tree of layouts, and layout() returns this outermost one, from
    // which setSelectionSize starts its invalidation.
    setLayout(outer);
}

QString ActionToolbarSelection::generateScreenshotFileName()
{
    return generateScreenshotFileName(QDateTime::currentMSecsSinceEpoch());
}

// For example, 1700000000000 ms becomes 1700000000 s, hexadecimal 6553f100, and the name
// "scrn-6553f100.png".
QString ActionToolbarSelection::generateScreenshotFileName(qint64 msecsSinceEpoch)
{
    // The division drops the milliseconds, so two calls within the same second give the same name.
    const qint64 seconds = msecsSinceEpoch / 1000;
    QString name = (QStringLiteral("scrn-") + QString::number(seconds, 16)).simplified();
    if (!name.endsWith(QLatin1String(".png")))
        name += QLatin1String(".png");
    return name;
}

void ActionToolbarSelection::setSelectionSize(int w, int h)
{
    const QString text = QString::number(w) + QLatin1Char('x') + QString::number(h);
    m_sizeLabel->setText(text);
    // The width is measured afresh from the contents each time: a width fixed by an
    // earlier call (or by the drop-down) must not be the base of the next one, or the bar
    // would grow with every placement.
    setMinimumWidth(0);
    // Lifts the limit that setFixedWidth left behind. The height is not released: one fixed by the
    // drop-down still holds through adjustSize.
    setMaximumWidth(QWIDGETSIZE_MAX);
    // Until the bar is first shown its labels do not tell the layouts that they changed.
    invalidateLayouts(layout());
    adjustSize();
    // "485x500" has 7 characters, so the bar becomes 5 pixels wider than its measured contents.
    setFixedWidth(width() + static_cast<int>(text.length()) - 2);
}

QString ActionToolbarSelection::buttonStyleSheet(const QString& imagePath)
{
    return ToolbarLook::buttonStyleSheet(imagePath);
}

QString ActionToolbarSelection::prependBlanks(const QString& text, int count)
{
    return ToolbarLook::prependBlanks(text, count);
}

// May be called while a drop-down is running: the height falls back to the start and the timer
// begins a fresh interval.
void ActionToolbarSelection::transitionStart()
{
    m_firstSelection = false;
    setFixedSize(width(), kStartFixedHeight);
    m_currentHeight = kStartHeight;
    m_targetHeight = kTargetHeight;
    m_stopMargin = kStopMargin;
    m_transitionTimer.start();
}

void ActionToolbarSelection::transitionUpdate()
{
    const int w = width();
    const int h = height();
    // Compares the real height with 40 (41 less 1). The computed height only creeps towards 41 and
    // is cut to whole pixels, so without the margin it would linger at 40.
    if (static_cast<int>(m_targetHeight - m_stopMargin) > h) {
        // From 0.1 the first step adds 4.09 and gives 4.19, shown as 4; the second gives 7.871,
        // shown as 7. The fraction is kept in the member so that small steps near the end still
        // add up.
        m_currentHeight += (m_targetHeight - m_currentHeight) / 10.0;
        const int next = static_cast<int>(m_currentHeight);
        setFixedSize(w, next);
        resize(w, next);
        m_transitionTimer.start();
        return;
    }
    // Reached once the height is 40 or more: jumps to 41 and leaves the timer stopped, so
    // isTransitionRunning turns false.
    const int last = static_cast<int>(m_targetHeight);
    setFixedSize(w, last);
    resize(w, last);
}

// The height is reduced before the bar becomes visible, so it does not appear at full size first.
// QWidget::show is not virtual: a call through a QWidget pointer shows the bar without the
// drop-down.
void ActionToolbarSelection::show()
{
    transitionStart();
    setVisible(true);
}

void ActionToolbarSelection::cancelScreenshot()
{
    Q_EMIT cancelScreen();
}

void ActionToolbarSelection::handle_recaptureScreen()
{
    Q_EMIT recaptureScreen();
}

void ActionToolbarSelection::request_captureScreen()
{
    Q_EMIT signal_captureScreenshot();
}

void ActionToolbarSelection::paintEvent(QPaintEvent*)
{
    // The style sheet paints the bar.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // A QWidget subclass with its own meta-object does not get its style sheet background by
    // itself; drawing this primitive supplies it.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

bool ActionToolbarSelection::eventFilter(QObject* watched, QEvent* event)
{
    // An event that changed the hover look is consumed by returning true and does not reach the
    // button; the others go on to it.
    if (ToolbarLook::applyHover(m_looks, watched, event, m_hintLabel) == ToolbarLook::Hover::None)
        return QObject::eventFilter(watched, event);
    return true;
}

void ActionToolbarSelection::keyPressEvent(QKeyEvent* event)
{
    // Escape ends in the same signal as the cancel button, without going through its slot.
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT cancelScreen();
        return;
    }
    // Past ChildWidget: the bar does not report its keys as keyPress.
    QWidget::keyPressEvent(event);
}
