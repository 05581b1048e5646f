// What the desktop opener hands over for an address found in someone else's message.
#include "Platform/DesktopOpener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates a file in the test's folder and returns its path. It uses EXPECT rather than ASSERT
// because gtest's ASSERT macros only work in functions returning void. The mode is set outright,
// so the executable bit is there only when asked for.
QString write(const QTemporaryDir &dir, const char *name, const QByteArray &bytes, bool executable = false)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable)
        permissions |= QFileDevice::ExeOwner;
    QFile::setPermissions(path, permissions);
    return path;
}

// Covers three outcomes of safeTarget: the address itself, the folder that holds the file, or no
// target at all.
TEST(DesktopOpener, OpensWebPagesAndDocumentsButShowsProgramsInTheirFolder)
{
    QTemporaryDir dir;
    // Expected addresses use canonical paths, because the temporary folder may be reached through
    // a symbolic link and a plain comparison would then fail.
    const QUrl folder = QUrl::fromLocalFile(QDir(dir.path()).canonicalPath());
    struct Case {
        QString path;
        bool opens; // the file itself
        bool showsFolder;
    };
    // Script text inside the Markdown and HTML files does not stop them from opening. The last two
    // rows share the .txt ending, so the name alone cannot decide the result.
    const Case cases[] = {
        {write(dir, "notes.md", "# Notes\n<script>x</script>\n"), true, false},
        {write(dir, "report.pdf", "%PDF-1.4\n"), true, false},
        {write(dir, "page.html", "<html><script>alert(1)</script></html>"), true, false},
        {write(dir, "deploy.sh", "#!/bin/sh\necho hi\n"), false, true},
        {write(dir, "tool.py", "print('hi')\n"), false, true},
        {write(dir, "run.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n"), false, true},
        {write(dir, "looks.txt", "#!/bin/sh\nrm -rf ~\n"), false, true}, // a script by its content
        {write(dir, "plain.txt", "hello\n", true), false, true},         // executable by its mode
    };
    for (const Case &c : cases) {
        const std::optional<QUrl> target = Platform::DesktopOpener::safeTarget(QUrl::fromLocalFile(c.path));
        // Must hold before the checks below dereference the target; the path in the message tells
        // which row failed.
        ASSERT_TRUE(target) << c.path.toStdString();
        if (c.opens)
            EXPECT_EQ(*target, QUrl::fromLocalFile(QFileInfo(c.path).canonicalFilePath()))
                << c.path.toStdString();
        if (c.showsFolder)
            EXPECT_EQ(*target, folder) << c.path.toStdString();
    }
    EXPECT_EQ(Platform::DesktopOpener::safeTarget(QUrl("https://example.com/a")),
              QUrl("https://example.com/a"));
    // From here on there is no target: a missing file, a folder, and schemes other than the web's,
    // even when the ftp address ends in .pdf.
    EXPECT_FALSE(Platform::DesktopOpener::safeTarget(QUrl::fromLocalFile(dir.filePath("missing.md"))));
    EXPECT_FALSE(Platform::DesktopOpener::safeTarget(QUrl::fromLocalFile(dir.path()))); // a folder
    EXPECT_FALSE(Platform::DesktopOpener::safeTarget(QUrl("ftp://example.com/a.pdf")));
    EXPECT_FALSE(Platform::DesktopOpener::safeTarget(QUrl("javascript:alert(1)")));
}

} // namespace
