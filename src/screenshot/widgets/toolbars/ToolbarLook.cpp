#include "screenshot/widgets/toolbars/ToolbarLook.h"

#include <QBitmap>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSize>

namespace ToolbarLook {

namespace {

const char kImageFolder[] = ":images/Resources/";

const Button* find(const std::vector<Button>& buttons, const QObject* watched)
{
    for (const Button& look : buttons) {
        if (look.button == watched)
            return &look;
    }
    return nullptr;
}

}  // namespace

QString imagePath(const char* fileName)
{
    return QString::fromLatin1(kImageFolder) + QString::fromLatin1(fileName);
}

QString buttonStyleSheet(const QString& path)
{
    return QStringLiteral("background-image    : url( ") + path +
           QStringLiteral(
               ");"
               "background-position : center center;"
               "background-repeat   : no-repeat;"
               "background-color    : transparent;"
               "border-width        : 0;"
               "margin              : 0 0px 0 0px;"
               "height              : 32px;"
               "width               : 26px;");
}

QString prependBlanks(const QString& text, int count)
{
    return QString(qMax(0, count), QLatin1Char(' ')) + text;
}

void preloadImages(const std::vector<Button>& buttons)
{
    for (const Button& look : buttons) {
        QPixmap(imagePath(look.normalImage));
        QPixmap(imagePath(look.hoverImage));
    }
}

Hover applyHover(const std::vector<Button>& buttons, const QObject* watched, const QEvent* event,
                 QLabel* hintLabel)
{
    const Button* look = find(buttons, watched);
    if (!look)
        return Hover::None;
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::Enter:
        look->button->setStyleSheet(buttonStyleSheet(imagePath(look->hoverImage)));
        hintLabel->setText(look->hint);
        return Hover::Entered;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        look->button->setStyleSheet(buttonStyleSheet(imagePath(look->normalImage)));
        return Hover::Left;
    default: return Hover::None;
    }
}

void setMaskedBackground(QWidget* bar, const char* image, const char* maskImage, const QSize& size)
{
    auto* background = new QLabel(bar);
    background->setStyleSheet(QStringLiteral("background-image  : url(") + imagePath(image) +
                              QStringLiteral(");"
                                             "background-repeat   : no-repeat;"));
    background->setGeometry(0, 0, size.width(), size.height());
    background->lower();

    bar->setAttribute(Qt::WA_TranslucentBackground);
    bar->setAttribute(Qt::WA_OpaquePaintEvent);
    bar->setMask(QPixmap(imagePath(maskImage)).mask());
}

}  // namespace ToolbarLook
