#pragma once

#include "screenshot/widgets/ChildWidget.h"
#include "screenshot/widgets/toolbars/ToolbarLook.h"

#include <QString>
#include <QTimer>

#include <vector>

class QLabel;
class QPushButton;

// The small bar under or beside the selected rectangle of the capture overlay: capture,
// re-capture and cancel buttons, the selection's size ("Size: " and "WxH"), a one-line
// hint for the button under the pointer, and a short drop-down of its height when shown.
// It also makes the base name of a capture file. GUI thread only.
class ActionToolbarSelection : public ChildWidget {
    Q_OBJECT
public:
    // The drop-down: the height grows by a tenth of what is left every interval, from
    // kStartHeight until it is within kStopMargin of kTargetHeight, then takes that height.
    static constexpr int kTransitionIntervalMs = 10;
    static constexpr double kTargetHeight = 41.0;
    static constexpr double kStopMargin = 1.0;
    static constexpr double kStartHeight = 0.1;
    static constexpr int kStartFixedHeight = 2;

    explicit ActionToolbarSelection(QWidget* parent,
                                    int transitionIntervalMs = kTransitionIntervalMs);

    // "scrn-" + seconds since 1970 (UTC) in lower-case hexadecimal + ".png".
    static QString generateScreenshotFileName();
    static QString generateScreenshotFileName(qint64 msecsSinceEpoch);
    // Shows "WxH" and widens the bar to its contents plus the text's length less 2.
    void setSelectionSize(int w, int h);

    // The style sheet that puts one image on a button.
    static QString buttonStyleSheet(const QString& imagePath);
    static QString prependBlanks(const QString& text, int count);

    QPushButton* captureButton() const { return m_captureButton; }
    QPushButton* recaptureButton() const { return m_recaptureButton; }
    QPushButton* closeButton() const { return m_closeButton; }
    QLabel* sizeLabel() const { return m_sizeLabel; }
    QLabel* hintLabel() const { return m_hintLabel; }
    const QString& styleSheetText() const { return m_styleSheet; }
    bool isTransitionRunning() const { return m_transitionTimer.isActive(); }

Q_SIGNALS:
    void cancelScreen();
    void recaptureScreen();
    void signal_captureScreenshot();

public Q_SLOTS:
    void transitionStart();
    void transitionUpdate();
    // Starts the drop-down and shows the bar.
    void show();
    void cancelScreenshot();
    void handle_recaptureScreen();
    void request_captureScreen();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* makeButton(const char* objectName, void (ActionToolbarSelection::*slot)());
    QLabel* makeLabel(const char* objectName, const QString& text, const char* styleSheet);
    void buildLayout(QLabel* sizeText, QLabel* emptySpace);

    double m_currentHeight = kStartHeight;
    double m_targetHeight = kTargetHeight;
    double m_stopMargin = kStopMargin;
    bool m_firstSelection = false;
    QString m_styleSheet;
    QLabel* m_sizeLabel = nullptr;
    QPushButton* m_captureButton = nullptr;
    QPushButton* m_recaptureButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QLabel* m_hintLabel = nullptr;
    QTimer m_transitionTimer;
    std::vector<ToolbarLook::Button> m_looks;
};
