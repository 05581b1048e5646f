/*
 * Checks openableWorktreeFolder against a real temporary tree that holds a folder, a script and a
 * link to each. An absolute path that leads to an existing folder gives the file URL of the
 * resolved folder, so the link and the path with ".." both end at "wt". A file, a link to a file,
 * a missing path, a relative path, a "~" path and an empty path all give nothing.
 */
#include "TarselMacCore/Worktree/WorktreeFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace TarselMacCore;

TEST(WorktreeFolderTest, OnlyAnExistingDirectoryAfterLinksIsOpened)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The temporary directory may itself be reached through a link; without resolving it here the
    // expected URLs would differ from the resolved ones.
    const QString root = QFileInfo(temp.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(root).mkpath(u"wt"_qs));
    QFile script(root + u"/run.sh"_qs);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n");
    script.close();
    ASSERT_TRUE(QFile::link(root + u"/wt"_qs, root + u"/link-to-folder"_qs));
    ASSERT_TRUE(QFile::link(root + u"/run.sh"_qs, root + u"/link-to-script"_qs));

    const struct {
        QString path;
        std::optional<QUrl> expected;
    } cases[] = {
        {root + u"/wt"_qs, QUrl::fromLocalFile(root + u"/wt"_qs)},
        {root + u"/link-to-folder"_qs, QUrl::fromLocalFile(root + u"/wt"_qs)},
        {root + u"/wt/../wt"_qs, QUrl::fromLocalFile(root + u"/wt"_qs)},
        {root + u"/run.sh"_qs, std::nullopt},
        {root + u"/link-to-script"_qs, std::nullopt},
        {root + u"/gone"_qs, std::nullopt},
        {u"wt"_qs, std::nullopt},
        {u"~/wt"_qs, std::nullopt},
        {u""_qs, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(openableWorktreeFolder(c.path), c.expected) << c.path.toStdString();
    // A relative path is refused even when it names a folder from the current directory.
    const QString previous = QDir::currentPath();
    // The current directory belongs to the whole process, so it is put back below for the tests
    // that run later.
    QDir::setCurrent(root);
    EXPECT_EQ(openableWorktreeFolder(u"wt"_qs), std::nullopt);
    QDir::setCurrent(previous);
}
