#include "screenshot/widgets/toolbars/TextEditToolbar.h"

#include "screenshot/widgets/StyleSheets.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kLayoutMargin = 2;
constexpr int kLayoutSpacing = 2;

struct ButtonSpec {
    const char* name;
    const char* toolTip;
};

constexpr ButtonSpec kButtons[] = {
    {"button_set_font", "Change font"},
    {"button_increase_font_size", "Increase font size"},
    {"button_decrease_font_size", "Decrease font size"},
    {"button_change_background_color", "Change background color"},
    {"button_change_foreground_color", "Change foreground color"},
};

}  // namespace

TextEditToolbar::TextEditToolbar(QWidget* parent)
    : ChildWidget(parent), m_styleSheet(StyleSheets::get(QStringLiteral("screenshot_popup")))
{
    setObjectName(QStringLiteral("textEditToolbar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kLayoutMargin, kLayoutMargin, kLayoutMargin, kLayoutMargin);
    layout->setSpacing(kLayoutSpacing);
    for (const ButtonSpec& spec : kButtons) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(spec.name));
        button->setToolTip(tr(spec.toolTip));
        button->setFlat(true);
        layout->addWidget(button);
    }
    setLayout(layout);
    setCursor(Qt::ArrowCursor);
    setStyleSheet(m_styleSheet);
    adjustSize();
}

void TextEditToolbar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT cancelScreen();
        return;
    }
    ChildWidget::keyPressEvent(event);
}
