// The style sheet reader and the product's two style sheets.
#include "screenshot/widgets/StyleSheets.h"
#include "support/FileText.h"
#include "support/QtMessageCapture.h"
#include "support/SettingsSandbox.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

using tqtest::QtMessageCapture;
using tqtest::SettingsSandbox;

namespace {

// ASSERT_TRUE leaves only this helper, not the test that called it. After a failed write the test
// is marked failed but runs on.
void writeFile(const std::string& path, const std::string& bytes)
{
    ASSERT_TRUE(tqtest::writeFileMakingFolders(path, bytes)) << path;
}

// The test framework builds a new fixture for each test, so a "Location" set in one test is set in
// that test's own sandbox.
class StyleSheetReader : public ::testing::Test {
protected:
    SettingsSandbox m_home;
};

TEST_F(StyleSheetReader, ReadsTheFileUnderTheProgramFolderInUtf8)
{
    // A folder name and a text that Latin-1 would garble.
    const std::string folder = m_home.path() + "/Programme Größe ✓";
    // toStdString() encodes as UTF-8, so the comparison is byte for byte. Read as Latin-1, the two
    // bytes of "ß" would become two characters and come back as four bytes.
    const std::string sheet = "QWidget#x { color: rgb(1,2,3); } /* Grüße ✓ */\n";
    writeFile(folder + "/styles/sample.css", sheet);
    m_home.setValue("Location", folder);
    EXPECT_EQ(StyleSheets::get("sample").toStdString(), sheet);
}

// The same path is read twice with different contents, so a text kept from the first call would
// show up as "first" in the second comparison.
TEST_F(StyleSheetReader, ReadsTheFileAgainOnEveryCall)
{
    const std::string folder = m_home.path() + "/program";
    m_home.setValue("Location", folder);
    writeFile(folder + "/styles/sample.css", "first");
    EXPECT_EQ(StyleSheets::get("sample"), "first");
    writeFile(folder + "/styles/sample.css", "second");
    EXPECT_EQ(StyleSheets::get("sample"), "second");
}

TEST_F(StyleSheetReader, WithoutAProgramFolderReadsRelativeToTheWorkingDirectory)
{
    writeFile(m_home.path() + "/work/styles/sample.css", "relative");
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working directory belongs to the whole process. It is put back before the check, so a
    // failing comparison cannot leave later tests in this folder.
    std::filesystem::current_path(m_home.path() + "/work");
    const QString text = StyleSheets::get("sample");
    std::filesystem::current_path(previous);
    EXPECT_EQ(text, "relative");
}

TEST_F(StyleSheetReader, AMissingFileGivesAnEmptyTextAndOneMessageNamingIt)
{
    const std::string folder = m_home.path() + "/program";
    m_home.setValue("Location", folder);
    // Must exist before the call, as it collects only what is written during its lifetime.
    QtMessageCapture capture;
    EXPECT_TRUE(StyleSheets::get("no_such_sheet").isEmpty());
    const QStringList messages = capture.containing("StyleSheets::get: Unable to open:");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.front().toStdString(),
              "StyleSheets::get: Unable to open: \"" + folder + "/styles/no_such_sheet.css\"");
}

// Every image a sheet names is in the bundle, and Qt parses the sheet without complaint.
class ProductStyleSheet : public ::testing::TestWithParam<const char*> {
protected:
    SettingsSandbox m_home;
};

TEST_P(ProductStyleSheet, ParsesAndNamesOnlyBundledImages)
{
    m_home.setValue("Location", TQ_SOURCE_DIR);
    const QString sheet = StyleSheets::get(GetParam());
    ASSERT_FALSE(sheet.isEmpty());

    // Captures the path without the blanks around it. A quoted path would keep its opening quote
    // and then fail the prefix check below.
    const QRegularExpression url("url\\(\\s*([^)\\s]+)\\s*\\)");
    int images = 0;
    for (auto it = url.globalMatch(sheet); it.hasNext();) {
        const QString path = it.next().captured(1);
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(path.startsWith(":images/Resources/"));
        EXPECT_FALSE(QImage(path).isNull());
        ++images;
    }
    // Without a match the loop would check nothing and still pass.
    EXPECT_GT(images, 0);

    QtMessageCapture capture;
    QWidget widget;
    auto* button = new QPushButton(&widget);
    button->setObjectName("button_capture_screen");
    widget.setStyleSheet(sheet);
    // Polishing applies the sheet to widgets that are never shown; without it the sheet might not
    // be parsed and no complaint could appear.
    widget.ensurePolished();
    button->ensurePolished();
    EXPECT_TRUE(capture.containing("Could not parse").isEmpty())
        << capture.messages().join('\n').toStdString();
}

// Each value is the file name without .css and also becomes the test's suffix, so it may hold only
// letters, digits and underscores. A new sheet is covered by adding its name here.
INSTANTIATE_TEST_SUITE_P(Sheets, ProductStyleSheet,
                         ::testing::Values("screenshot_popup", "screenshot_toolbar"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
