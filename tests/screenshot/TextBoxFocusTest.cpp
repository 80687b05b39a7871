// The text box's focus report reaches the slots of the region selection and of the
// editing window that carry its name.
#include "screenshot/editor/SelectionWindowWidget.h"
#include "screenshot/overlay/SelectionWidget.h"
#include "screenshot/widgets/TextEditChild.h"
#include "support/SettingsSandbox.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

TEST(TextBoxFocus, EditModeReportsTheBoxToBothWindows)
{
    tqtest::SettingsSandbox home;
    const QString capture = QString::fromStdString(home.path()) + QStringLiteral("/capture.png");
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(qRgb(30, 60, 90));
    ASSERT_TRUE(image.save(capture));
    SelectionWindowWidget window(capture, QSize());
    QWidget backdrop;
    auto* selection = new SelectionWidget(&backdrop, 0);  // owned by the backdrop
    auto* box = new TextEditChild(&window);  // owned by the window

    // By signature, as a connection made from a description would be: the selection's
    // slot is private.
    EXPECT_TRUE(QObject::connect(box, SIGNAL(textEditHasFocus(TextEditChild*)), selection,
                                 SLOT(textEditHasFocus(TextEditChild*))));
    EXPECT_TRUE(QObject::connect(box, SIGNAL(textEditHasFocus(TextEditChild*)), &window,
                                 SLOT(textEditHasFocus(TextEditChild*))));
    EXPECT_EQ(window.focusedTextEdit(), nullptr);
    box->setMode(TextEditChild::EditMode);
    EXPECT_EQ(window.focusedTextEdit(), box);
}
