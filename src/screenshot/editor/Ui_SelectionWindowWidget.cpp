/*
 * Builds the editing window's child widgets and sets their geometry, colours and stacking order.
 * setupUi creates each widget as a child of the window, then fills in the texts through
 * retranslateUi, which needs the labels to exist and can be called again when the language
 * changes.
 */
#include "screenshot/editor/Ui_SelectionWindowWidget.h"

#include <QCoreApplication>
#include <QGraphicsView>
#include <QLabel>
#include <QMetaObject>
#include <QWidget>

namespace {

constexpr QSize kWindowSize(710, 465);
constexpr QRect kViewRect(20, 20, 256, 192);
constexpr QRect kBackgroundRect(0, 0, 711, 471);
// Three pixels right of and below the other label, so a blue strip 3 pixels wide stays visible
// along the window's left and top. On the right it reaches 714, past the window's 710, and leaves
// no strip.
constexpr QRect kBackgroundTopRect(3, 3, 711, 471);

}  // namespace

void Ui_SelectionWindowWidget::setupUi(QWidget* window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("SelectionWindowWidget"));
    window->resize(kWindowSize);
    window->setStyleSheet(QString());

    graphicsView = new QGraphicsView(window);
    graphicsView->setObjectName(QStringLiteral("graphicsView"));
    graphicsView->setGeometry(kViewRect);
    graphicsView->setStyleSheet(
        QStringLiteral(".QGraphicsView#graphicsView {\nbackground-color: rgb(0, 0, 0);\n}"));
    graphicsView->setFrameShape(QFrame::NoFrame);
    graphicsView->setFrameShadow(QFrame::Plain);

    label_bg = new QLabel(window);
    label_bg->setObjectName(QStringLiteral("label_bg"));
    label_bg->setGeometry(kBackgroundRect);
    label_bg->setStyleSheet(QStringLiteral("background-color: rgb(78, 180, 241);"));

    label_bg_top = new QLabel(window);
    label_bg_top->setObjectName(QStringLiteral("label_bg_top"));
    label_bg_top->setGeometry(kBackgroundTopRect);
    label_bg_top->setStyleSheet(QStringLiteral("background-color: rgb(0, 0, 0);\n"));

    // Bottom to top: the blue label, the black one, the view.
    label_bg->raise();
    label_bg_top->raise();
    graphicsView->raise();

    retranslateUi(window);
    // Matches slots to children by object name, so it has to come after the names are set.
    QMetaObject::connectSlotsByName(window);
}

void Ui_SelectionWindowWidget::retranslateUi(QWidget* window)
{
    window->setWindowTitle(QCoreApplication::translate("SelectionWindowWidget", "Form"));
    label_bg->setText(QString());
    label_bg_top->setText(QString());
}
