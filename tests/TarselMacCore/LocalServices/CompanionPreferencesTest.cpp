/*
 * Checks how the two companion switches are kept on disk, using real files in a temporary folder.
 * Writing must go through a temporary file and a rename, so that a reader finds the old or the new
 * content and a failure leaves the old one. Reading never reports an error here: whatever is not a
 * complete pair of booleans counts as both off.
 */
#include "TarselMacCore/LocalServices/CompanionPreferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <system_error>

namespace {

using TarselMacCore::CompanionPreferences;

// Hidden names are listed too, so a leftover temporary file is found even if its name starts with
// a dot.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(CompanionPreferences, aSaveReplacesTheFileWholeWithOwnerOnlyBitsAndLeavesNoTemporary)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"user-data/companion-settings.json"_qs);
    // The parent is made; an existing file with looser bits is replaced by a private one.
    CompanionPreferences::writePrivate("old", path);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    CompanionPreferences::writePrivate(CompanionPreferences{true, false}.encode(), path);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(R"({"enabled":true,"keepAwake":false})"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits. The earlier 0644 must not carry over to the replacement.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(folder.filePath(u"user-data"_qs)), QStringList{u"companion-settings.json"_qs});
    EXPECT_EQ(CompanionPreferences::read(path), (CompanionPreferences{true, false}));
}

TEST(CompanionPreferences, aFailedRenameThrowsKeepsTheOldContentAndRemovesTheTemporary)
{
    QTemporaryDir folder;
    // A folder where the file belongs: the rename over it fails.
    const QString path = folder.filePath(u"companion-settings.json"_qs);
    // The path itself becomes a folder with something in it, and a file cannot be renamed over a
    // folder.
    ASSERT_TRUE(QDir().mkpath(path + u"/inside"_qs));
    EXPECT_THROW(CompanionPreferences::writePrivate("{}", path), std::system_error);
    EXPECT_EQ(entries(folder.path()), QStringList{u"companion-settings.json"_qs});
    EXPECT_EQ(entries(path), QStringList{u"inside"_qs});
}

// One bad value discards the other as well: enabled true without keepAwake reads as both false.
// The number 1 and the text "yes" are not taken for booleans, while an unknown extra key does no
// harm.
TEST(CompanionPreferences, anythingButBothBooleansReadsAsBothFalse)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"companion-settings.json"_qs);
    EXPECT_EQ(CompanionPreferences::read(path), CompanionPreferences{}) << "no file";
    const struct {
        QByteArray text;
        CompanionPreferences expected;
    } cases[] = {
        {R"({"enabled":true,"keepAwake":true})", {true, true}},
        {R"({"enabled":true,"keepAwake":false,"other":1})", {true, false}},
        {R"({"enabled":true})", {}},
        {R"({"enabled":true,"keepAwake":"yes"})", {}},
        {R"({"enabled":1,"keepAwake":true})", {}},
        {R"({"enabled":true,"keepAwake":null})", {}},
        {R"([true,true])", {}},
        {R"({"enabled":true,)", {}},
    };
    for (const auto &c : cases) {
        QFile file(path);
        // Truncating matters because the rows share one file: the tail of a longer text would
        // otherwise remain behind a shorter one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        // Without the close the text could still sit in the buffer when read() opens the file.
        file.close();
        EXPECT_EQ(CompanionPreferences::read(path), c.expected) << c.text.toStdString();
    }
}

} // namespace
