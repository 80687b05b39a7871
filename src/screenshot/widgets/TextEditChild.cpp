/*
 * A text box that is either dragged as an object or edited as text. In move mode the inner editor
 * takes no input, so presses reach the box and a release decides between a finished drag and a
 * click that starts editing. Losing focus, pressing the border or Escape returns it to move mode.
 * The position is held twice: as the widget's real place and as m_offset, the wanted place, from
 * which parentResizedHandler fits the box into a changed parent. Border and box are raised
 * together so that the box stays in front.
 */
#include "screenshot/widgets/TextEditChild.h"

#include "screenshot/widgets/FocusAwareTextEdit.h"
#include "screenshot/widgets/SimpleBorder.h"
#include "screenshot/widgets/StyleSheets.h"
#include "screenshot/widgets/WindowGeometry.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

const QColor kBorderColour(69, 213, 248);

// Runs while the base class is being initialised, so a null parent throws before the initialisers
// below use it.
QWidget* requireParent(QWidget* parent)
{
    if (!parent)
        throw std::invalid_argument("TextEditChild needs a parent widget");
    return parent;
}

}  // namespace

TextEditChild::TextEditChild(QWidget* parent)
    : ChildWidget(requireParent(parent)),
      m_styleSheet(StyleSheets::get(QStringLiteral("screenshot_popup"))),
      m_border(new SimpleBorder(parent))  // owned by the parent, deleted with the box
      ,
      m_parentRect(parent->geometry())
{
    setAutoFillBackground(true);
    setObjectName(QStringLiteral("textEditChild"));

    m_border->setWidth(kBorderWidth);
    m_border->setBrush(QBrush(kBorderColour));
    m_border->setCapStyle(Qt::RoundCap);
    m_border->setJoinStyle(Qt::RoundJoin);
    m_border->resizeByBorder(true);
    attachBorder(m_border);
    connect(m_border, &AbstractBorder::mousePressed, this, &TextEditChild::borderMousePressed);
    connect(m_border, &AbstractBorder::mouseDoubleClick, this,
            &TextEditChild::boderMouseDoubleClick);

    m_textEdit = new FocusAwareTextEdit(this);
    m_textEdit->setObjectName(QStringLiteral("textEditPlain"));
    m_textEdit->setTabChangesFocus(true);
    // Set before contentsChanged is connected, so this first text does not run the resize handler.
    m_textEdit->setText(QStringLiteral(" "));
    m_textEdit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With both scroll bars off, text beyond the box would be out of sight; contentsChangedHandler
    // therefore makes the box taller as the text grows.
    m_textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_textEdit, &FocusAwareTextEdit::lostFocus, this, &TextEditChild::textEditFocusOut);
    connect(m_textEdit->document(), &QTextDocument::contentsChanged, this,
            &TextEditChild::contentsChangedHandler);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_textEdit);
    setLayout(layout);
    setStyleSheet(m_styleSheet);
    // Comes last because it works on m_textEdit.
    setMode(MoveMode);
}

TextEditChild::~TextEditChild()
{
    // The base class has to let go of the border before it is deleted, or a later hide event would
    // use a destroyed object.
    detachBorder();
    delete m_border.data();
}

// The border's top-left corner relative to the box: a width of 3 gives (-3, -3). Without a border
// it is (0, 0), and the clamping code then works on the bare box.
QPoint TextEditChild::borderOffset() const
{
    return m_border ? QPoint(-m_border->borderWidth(), -m_border->borderWidth()) : QPoint();
}

// A value other than the two modes is stored but changes nothing else.
void TextEditChild::setMode(int mode)
{
    m_mode = mode;
    if (mode == MoveMode) {
        qDebug() << "TextEditChild::setMode: Removing focus.";
        m_textEdit->viewport()->setCursor(Qt::OpenHandCursor);
        // Without text interaction the editor ignores mouse presses, which then travel up to this
        // box; that is what lets a drag begin on the text.
        m_textEdit->setTextInteractionFlags(Qt::NoTextInteraction);
        m_textEdit->setCursorWidth(0);
        return;
    }
    if (mode != EditMode)
        return;
    // Emitted before the focus moves, so directly connected listeners run while this box is not
    // yet the focused one.
    Q_EMIT textEditHasFocus(this);
    qDebug() << "TextEditChild::setMode: Giving focus.";
    m_textEdit->setTextInteractionFlags(Qt::TextEditorInteraction);
    m_textEdit->viewport()->setCursor(Qt::IBeamCursor);
    raise();
    m_textEdit->viewport()->activateWindow();
    m_textEdit->viewport()->setFocus(Qt::OtherFocusReason);
    m_textEdit->setCursorWidth(1);
    m_textEdit->setFocus(Qt::OtherFocusReason);
}

void TextEditChild::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // Global coordinates, because the box moves under the pointer during a drag and local ones
        // would shift with it.
        m_pressPoint = WindowGeometry::toZovodev(event->globalPosition().toPoint());
        m_startPos = pos();
    }
    if (m_mode == MoveMode) {
        if (event->button() == Qt::LeftButton) {
            m_textEdit->viewport()->setCursor(Qt::ClosedHandCursor);
            raise();
        } else if (event->button() == Qt::RightButton) {
            setMode(EditMode);
        }
    }
    ChildWidget::mousePressEvent(event);
}

void TextEditChild::mouseMoveEvent(QMouseEvent* event)
{
    qDebug() << "TextEditChild::mouseMoveEvent";
    if (m_mode == MoveMode && m_dragging) {
        const QPoint delta =
            WindowGeometry::toZovodev(event->globalPosition().toPoint()) - m_pressPoint;
        const QPoint b = borderOffset();
        int x = m_startPos.x() + delta.x();
        int y = m_startPos.y() + delta.y();
        // Leaves room for the border on both sides. With a parent 400 wide, a box of 100 and a
        // border of 3, x stays between 3 and 297. If the box is too wide for the parent, the outer
        // max wins and it sits at the left edge.
        x = std::max(std::min(x, m_parentRect.width() - width() + b.x()), -b.x());
        y = std::max(std::min(y, m_parentRect.height() - height() + b.y()), -b.y());
        m_offset = QPoint(x, y);
        move(m_offset);
    }
    ChildWidget::mouseMoveEvent(event);
}

void TextEditChild::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    if (m_mode == MoveMode && event->button() == Qt::LeftButton) {
        const int d = (WindowGeometry::toZovodev(event->globalPosition().toPoint()) - m_pressPoint)
                          .manhattanLength();
        qDebug() << "TextEditChild::mouseReleaseEvent: distance" << d;
        // A short travel counts as a click: 2 pixels across and 1 down make a distance of 3. The
        // caret is put at the clicked character before editing starts.
        if (d <= kClickDistance) {
            const QPoint inViewport =
                m_textEdit->viewport()->mapFrom(this, event->position().toPoint());
            m_textEdit->setTextCursor(m_textEdit->cursorForPosition(inViewport));
            setMode(EditMode);
        } else {
            m_textEdit->viewport()->setCursor(Qt::OpenHandCursor);
        }
    }
    ChildWidget::mouseReleaseEvent(event);
}

void TextEditChild::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape) {
        // Goes straight to QWidget, so the base class's keyPress signal is not emitted for these
        // keys.
        QWidget::keyPressEvent(event);
        return;
    }
    setMode(MoveMode);
    // Hiding the box hides its border too, through ChildWidget::hideEvent.
    if (m_mode == MoveMode)
        setVisible(false);
}

void TextEditChild::textEditFocusOut()
{
    setMode(MoveMode);
}

void TextEditChild::borderMousePressed(QWidget*, QMouseEvent*)
{
    setMode(MoveMode);
}

// Takes the document's size first, then narrows to the measured text, then fits again because the
// new width can change the line breaks and so the height.
void TextEditChild::boderMouseDoubleClick(QWidget*, QMouseEvent*)
{
    fitToDocument();
    fitWidthToText();
    fitToDocument();
}

// Only grows the box; deleting text leaves the height as it is.
void TextEditChild::contentsChangedHandler()
{
    const int h = qRound(m_textEdit->document()->size().height());
    if (height() < h)
        resize(width(), h);
}

void TextEditChild::fitToDocument()
{
    const QSizeF size = m_textEdit->document()->documentLayout()->documentSize();
    resize(qRound(size.width()), qRound(size.height()));
}

// Walks through the caret positions to find the text's left and right extent. The first position
// is measured before the loop can end, so an empty document also gives valid limits. If the text
// spans 4 to 120, the width becomes 124, which repeats the left gap on the right.
void TextEditChild::fitWidthToText()
{
    QTextCursor cursor(m_textEdit->document());
    cursor.movePosition(QTextCursor::Start);
    int minX = INT_MAX;
    int maxX = INT_MIN;
    while (true) {
        const QRect r = m_textEdit->cursorRect(cursor);
        minX = std::min(minX, r.left());
        maxX = std::max(maxX, r.right() + 1);
        if (!cursor.movePosition(QTextCursor::NextCharacter))
            break;
    }
    resize(maxX + minX, height());
}

void TextEditChild::resizeEvent(QResizeEvent* event)
{
    qDebug() << "TextEditChild::Resize event!";
    // A resize from the left or top edge also moves the box, so the wanted place is taken from the
    // real one.
    m_offset = pos();
    ChildWidget::resizeEvent(event);
}

void TextEditChild::raise()
{
    if (m_border)
        m_border->raise();
    QWidget::raise();
}

void TextEditChild::parentResizedHandler(QRect rect)
{
    // When both corner and size change, the box keeps its spot on the screen: a parent whose left
    // edge goes from 100 to 80 adds 20 to x. A pure move leaves m_offset alone, and the box
    // travels with the parent.
    if (rect.topLeft() != m_parentRect.topLeft() && rect.size() != m_parentRect.size())
        m_offset += m_parentRect.topLeft() - rect.topLeft();
    m_parentRect = rect;

    const QPoint b = borderOffset();
    // The fit is computed for the border's frame. With a parent 300 wide, a box of 100, a border
    // of 3 and a wanted x of 250, the frame of 106 moves to 194 and the box to 197.
    QRect frame = m_border ? QRect(m_offset + b, m_border->size()) : QRect(m_offset, size());
    if (frame.x() + frame.width() > m_parentRect.width())
        frame.moveLeft(m_parentRect.width() - frame.width());
    if (frame.y() + frame.height() > m_parentRect.height())
        frame.moveTop(m_parentRect.height() - frame.height());
    const QPoint place = frame.topLeft() - b;
    // m_offset keeps the unclamped place, so a parent that grows again lets the box go back
    // towards it.
    move(std::max(place.x(), -b.x()), std::max(place.y(), -b.y()));
}

// Neither this nor moveTo clamps to the parent; the caller picks a place that fits.
void TextEditChild::placeAt(const QRect& rect)
{
    m_offset = rect.topLeft();
    setGeometry(rect);
}

void TextEditChild::placeAt(int x, int y, int width, int height)
{
    placeAt(QRect(x, y, width, height));
}

void TextEditChild::moveTo(const QPoint& point)
{
    raise();
    m_offset = point;
    move(point);
}

// Unlike the QPoint overload, this one leaves the stacking order alone.
void TextEditChild::moveTo(int x, int y)
{
    m_offset = QPoint(x, y);
    move(m_offset);
}
