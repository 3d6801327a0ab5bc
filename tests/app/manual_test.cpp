// The manual the program folder carries (help.html): its table of contents
// and the menu's "使用手册" land on anchors the page has, and every picture
// it shows is laid out beside it.

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace qx {
namespace {

const QString kProgram = QStringLiteral(QX_PROGRAM_DIR "/");

TEST(ManualTest, EveryLinkAndPictureOfTheManualResolves)
{
    QFile file(kProgram + QStringLiteral("help.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());

    QSet<QString> anchors;
    for (const auto& m : QRegularExpression(QStringLiteral("<a name=\"([^\"]+)\">")).globalMatch(page))
        anchors.insert(m.captured(1));
    EXPECT_TRUE(anchors.contains(QStringLiteral("manual"))) << "the menu's 使用手册 opens here";
    int links = 0;
    for (const auto& m : QRegularExpression(QStringLiteral("href=\"#([^\"]+)\"")).globalMatch(page)) {
        SCOPED_TRACE(m.captured(1).toStdString());
        EXPECT_TRUE(anchors.contains(m.captured(1)));
        ++links;
    }
    EXPECT_GE(links, 10);

    int pictures = 0;
    for (const auto& m : QRegularExpression(QStringLiteral("<img src=\"([^\"]+)\"")).globalMatch(page)) {
        SCOPED_TRACE(m.captured(1).toStdString());
        const QFileInfo picture(kProgram + m.captured(1));
        EXPECT_TRUE(picture.isFile());
        EXPECT_GT(picture.size(), 1000);
        ++pictures;
    }
    EXPECT_GE(pictures, 5);
}

} // namespace
} // namespace qx
