// Saving a copy of a deliverable: onto the file itself nothing is lost, elsewhere the copy replaces the
// destination only when it is whole.
#include "TarselMacCore/Deliverables/DeliverableCopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TarselMacCore;

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(DeliverableCopy, SameFileNothingLostOtherwiseReplaced)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("report.md");
    write(source, "# Report\n");
    // The file itself, also through a link to it: untouched.
    EXPECT_TRUE(DeliverableCopy::saveCopy(source, source));
    EXPECT_EQ(read(source), "# Report\n");
    const QString link = dir.filePath("link.md");
    ASSERT_TRUE(QFile::link(source, link));
    EXPECT_TRUE(DeliverableCopy::saveCopy(source, link));
    EXPECT_EQ(read(source), "# Report\n");

    const QString other = dir.filePath("copy.md");
    write(other, "old");
    EXPECT_TRUE(DeliverableCopy::saveCopy(source, other));
    EXPECT_EQ(read(other), "# Report\n");

    // A source that cannot be read leaves the destination as it was.
    write(other, "kept");
    EXPECT_FALSE(DeliverableCopy::saveCopy(dir.filePath("missing.md"), other));
    EXPECT_EQ(read(other), "kept");
    // So does a destination folder that does not exist.
    EXPECT_FALSE(DeliverableCopy::saveCopy(source, dir.filePath("nowhere/copy.md")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3); // no temporary file left behind
}

} // namespace
