#include "screenshot/widgets/toolbars/PopupWindowWidget.h"

#include "screenshot/widgets/WidgetResources.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace {

constexpr QSize kSize(388, 81);
constexpr QRect kIconRect(20, 20, 29, 31);
constexpr QRect kTextRect(70, 20, 301, 31);
constexpr QRect kOkRect(300, 50, 75, 23);

QString translate(const char* text)
{
    return QCoreApplication::translate("PopupWindowWidget", text);
}

}  // namespace

// The three children of the notice, all owned by the widget through Qt.
struct PopupWindowWidget::Form {
    QLabel* label = nullptr;
    QLabel* label_infoText = nullptr;
    QPushButton* pushButton_Ok = nullptr;

    void setupUi(QWidget* widget)
    {
        if (widget->objectName().isEmpty())
            widget->setObjectName(QStringLiteral("PopupWindowWidget"));
        widget->resize(kSize);
        QIcon icon;
        icon.addFile(QString::fromLatin1(kProductIconPath), QSize(), QIcon::Normal, QIcon::Off);
        widget->setWindowIcon(icon);

        label = new QLabel(widget);
        label->setObjectName(QStringLiteral("label"));
        label->setGeometry(kIconRect);
        label->setStyleSheet(
            QStringLiteral("border-image: url(:/images/Resources/tq_flame_icon.png);"));
        label->setText(QString());

        label_infoText = new QLabel(widget);
        label_infoText->setObjectName(QStringLiteral("label_infoText"));
        label_infoText->setGeometry(kTextRect);
        label_infoText->setWordWrap(true);
        label_infoText->setStyleSheet(
            QStringLiteral("font-family: \"Arial\";\nfont-size: 13px;\ncolor:\trgb(0,0,0);"));
        label_infoText->setText(translate("TextLabel"));

        pushButton_Ok = new QPushButton(widget);
        pushButton_Ok->setObjectName(QStringLiteral("pushButton_Ok"));
        pushButton_Ok->setGeometry(kOkRect);
        pushButton_Ok->setStyleSheet(QString());
        pushButton_Ok->setText(translate("Ok"));

        widget->setWindowTitle(translate("Brindle Ember"));
        QMetaObject::connectSlotsByName(widget);
    }
};

PopupWindowWidget::PopupWindowWidget(QWidget* parent, int closeAfterMs)
    : QWidget(parent), m_form(std::make_unique<Form>())
{
    initWidgetResources();
    m_form->setupUi(this);
    QTimer::singleShot(closeAfterMs, this, &PopupWindowWidget::closeApp);
    setWindowFlags(Qt::Dialog | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint |
                   Qt::WindowStaysOnTopHint);
    m_form->pushButton_Ok->hide();
    connect(m_form->pushButton_Ok, &QPushButton::clicked, this, &PopupWindowWidget::closeApp);
}

PopupWindowWidget::~PopupWindowWidget() = default;

void PopupWindowWidget::setInfoText(const QString& text)
{
    m_form->label_infoText->setText(text);
}

void PopupWindowWidget::centerOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

QLabel* PopupWindowWidget::iconLabel() const
{
    return m_form->label;
}

QLabel* PopupWindowWidget::infoLabel() const
{
    return m_form->label_infoText;
}

QPushButton* PopupWindowWidget::okButton() const
{
    return m_form->pushButton_Ok;
}

void PopupWindowWidget::closeApp()
{
    close();
}
