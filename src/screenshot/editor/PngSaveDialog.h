#pragma once

#include <QFileDialog>

// The save dialog of the editing window: Qt's own file dialog (a native one could not be
// relied on to add the suffix before it asks about replacing a file), in save mode,
// asking before it replaces a file. The chosen name gets ".png" at its end (compared
// with case) unless it has it, and the question about an existing file is asked, while
// the dialog is still open, for the name that is then written.
class PngSaveDialog : public QFileDialog {
    Q_OBJECT
public:
    static constexpr const char* kSuffix = "png";

    PngSaveDialog(QWidget* parent, const QString& caption, const QString& folder,
                  const QString& filter);

    // path with ".png" at its end.
    static QString withPngSuffix(const QString& path);
    // Runs the dialog; the chosen path ending in ".png", or an empty text when it was
    // cancelled.
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                   const QString& filter);

public Q_SLOTS:
    void accept() override;
};
