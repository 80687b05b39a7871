#pragma once

#include "screenshot/widgets/ChildWidget.h"
#include "screenshot/widgets/toolbars/ToolbarLook.h"

#include <QString>

#include <vector>

class QEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPaintEvent;
class QPushButton;

// The editing window's bar with the upload file-name box and the buttons Upload, Copy to
// clipboard, Save, Print and Cancel. It keeps the typed file name free of the characters
// ? < > " / : * | and of blanks while it is typed, tells a suggested name (pristine) from
// a typed one (dirty), and slides in with a short height animation when shown.
class ActionToolbar : public ChildWidget {
    Q_OBJECT
public:
    enum FileNameState { Pristine = 0, Dirty = 1 };

    // Size at construction; the slide-in ends at kTargetHeight.
    static constexpr int kWidth = 306;
    static constexpr int kHeight = 43;
    static constexpr double kTargetHeight = 41.0;
    static constexpr double kStopMargin = 1.0;
    static constexpr int kTransitionIntervalMs = 10;

    explicit ActionToolbar(QWidget* parent);

    // The name to write: the typed text when the box is dirty and not empty, else the
    // default name; simplified, and ending in ".png".
    QString fileName() const;
    // Shows text in the box, makes defaultName the fallback and the box pristine.
    void setFileName(const QString& text, const QString& defaultName);
    void setFileNameState(int state);
    void updateFileNameStyle();
    void placeHoverLabel();
    void focusFileName();
    void setFileNameText(const QString& text);
    // The style sheet of a button showing the image at path.
    QString buttonStyleSheet(const QString& path) const;
    // text with n blanks put in front.
    QString prependBlanks(const QString& text, int n) const;

    // True when text holds one of the characters a file name may not hold:
    // ? < > " / : * | (a backslash is allowed).
    static bool containsIllegalCharacters(const QString& text);

    // The part of `after` that an edit of `before` inserted (empty for a deletion): the
    // edit began at `start` (the selection's start, or the cursor, before it) and left the
    // cursor at `cursor`.
    static QString insertedText(const QString& before, const QString& after, int start, int cursor);

    int fileNameState() const { return m_fileNameState; }
    QString defaultName() const { return m_defaultName; }
    QLineEdit* fileNameBox() const { return m_fileNameBox; }
    QLabel* hintLabel() const { return m_hintLabel; }

Q_SIGNALS:
    void uploadScreen();
    void saveScreen();
    void cancelScreen();
    void printScreen();
    void copyScreenToClipboard();

public Q_SLOTS:
    void show();
    void fileNameTextChanged(const QString& text);

private Q_SLOTS:
    void uploadScreenshot();
    void saveScreenshot();
    void cancelScreenshot();
    void printScreenshot();
    void transitionStart();
    void transitionUpdate();
    void fileNameDirty(const QString& text);
    void fileNameClicked();
    void copyScreenShotToClipboard();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* makeButton(const char* objectName, const char* toolTip);
    void placeButtons();
    void noteEditStart();

    double m_currentHeight = 0.0;
    double m_targetHeight = kTargetHeight;
    double m_stopMargin = kStopMargin;
    bool m_firstSelection = false;
    QLineEdit* m_fileNameBox = nullptr;
    QString m_defaultName;
    // The box's text while pristine, before the edit that makes it dirty.
    QString m_pristineText;
    // Where the box's next edit begins: its selection's start, or its cursor.
    int m_editStart = 0;
    int m_fileNameState = Pristine;
    QString m_styleSheet;
    QPushButton* m_uploadButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_printButton = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QLabel* m_hintLabel = nullptr;
    std::vector<ToolbarLook::Button> m_looks;
};
