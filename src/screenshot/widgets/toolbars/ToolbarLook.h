#pragma once

#include <QString>

#include <vector>

class QEvent;
class QLabel;
class QObject;
class QPushButton;
class QSize;
class QWidget;

// The look the button bars of the capture overlay and the editing window share: image
// buttons drawn by a style sheet, whose image changes while the pointer is over them and
// whose hint a label of the bar shows, and a bar background cut to the shape of a mask.
namespace ToolbarLook {

// One image button of a bar: its images (file names in the bars' image folder) and the
// hint the bar shows while the pointer is over it.
struct Button {
    QPushButton* button;
    const char* normalImage;
    const char* hoverImage;
    QString hint;
};

// What applyHover did with an event.
enum class Hover {
    None,  // not an enter or leave event of one of the buttons: nothing changed
    Entered,  // the pointer came onto the button
    Left,  // the pointer went off the button
};

// The path of an image of the bars' image folder in the resources.
QString imagePath(const char* fileName);
// The style sheet that puts the image at `path`, centred and unrepeated, on a button
// without border or background colour.
QString buttonStyleSheet(const QString& path);
// `text` with `count` blanks put in front (none for a count below one); the blanks move
// a hint under its button.
QString prependBlanks(const QString& text, int count);

// Decodes every image of `buttons` now, into the pixmap cache that the style sheets take
// them from: a change of look then finds its image decoded instead of reading it while
// the pointer moves, when memory may have run short and an image that cannot be read
// would leave the image reader locked.
void preloadImages(const std::vector<Button>& buttons);

// For an enter event of one of `buttons` shows that button's hover image and puts its
// hint in `hintLabel`; for a leave event shows its normal image, and the hint keeps its
// text: it names the last button the pointer was over.
Hover applyHover(const std::vector<Button>& buttons, const QObject* watched, const QEvent* event,
                 QLabel* hintLabel);

// Gives `bar` (of `size`) a translucent background of the image `image` under all its
// children, and the shape of the image `maskImage`; both are file names of the image folder.
void setMaskedBackground(QWidget* bar, const char* image, const char* maskImage, const QSize& size);

}  // namespace ToolbarLook
