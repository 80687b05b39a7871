#pragma once

class QGraphicsView;
class QLabel;
class QWidget;

// The form of the editing window: the graphics view on top of a black label, which lies
// on a blue one. The widgets belong to the window through Qt; the form only names them.
class Ui_SelectionWindowWidget {
public:
    QGraphicsView* graphicsView = nullptr;
    QLabel* label_bg = nullptr;
    QLabel* label_bg_top = nullptr;

    void setupUi(QWidget* window);
    void retranslateUi(QWidget* window);
};
