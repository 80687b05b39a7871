// The font configuration loaded ahead while Qt builds its font database at the same time:
// Qt must still see every font family of the system, as fontconfig's own fc-list lists them.
#include "platform/x11/FontConfigAhead.h"
#include "support/ChildProcess.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace tqtest;

namespace {

// The first name of each family of the formats Qt takes (TrueType and OpenType/CFF; Qt
// leaves Type 1 fonts out) as fc-list reports it (it lists a family's other names after
// commas).
QStringList systemFamilies()
{
    std::string out;
    for (const char* format : {":fontformat=TrueType", ":fontformat=CFF"})
        out += runProcess({"fc-list", "--format", "%{family}\\n", format}).out;
    QStringList families;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const QString first = QString::fromStdString(line).section(QLatin1Char(','), 0, 0);
        if (!first.isEmpty() && !families.contains(first))
            families << first;
    }
    return families;
}

}  // namespace

TEST(FontConfigAhead, QtStartingMeanwhileStillSeesEveryFamily)
{
    const QStringList expected = systemFamilies();
    ASSERT_FALSE(expected.isEmpty()) << "fc-list lists no fonts";

    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "tq_platform_fonts_tests";
    char* argv[] = {name, nullptr};
    const FontConfigAhead ahead;
    // At once, while the thread may still be loading.
    QGuiApplication application(argc, argv);
    // A family that several foundries offer is listed as "Family [Foundry]".
    QStringList families;
    for (const QString& family : QFontDatabase::families())
        families << family.section(QLatin1String(" ["), 0, 0);
    for (const QString& family : expected)
        EXPECT_TRUE(families.contains(family)) << family.toStdString();
}
