// The data-folder fingerprint: the SHA-256 of the folder's real path, or of its own path while nothing
// exists there, and a refusal for anything else.
#include "TarselMacCore/Accounts/NativeMigrationArchive.h"
#include "TarselMacCore/Accounts/NativeMigrationArchiveError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace TarselMacCore;

namespace {

QString sha256(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString fingerprint(const QString &path)
{
    return NativeMigrationArchive::fingerprintRoot(QUrl::fromLocalFile(path));
}

TEST(NativeMigrationArchiveFingerprint, FixedPathsGiveTheDigestOfTheirText)
{
    // Digests from `printf '%s' PATH | sha256sum`.
    const struct {
        const char *path;
        const char *expected;
    } cases[] = {
        // Nothing exists there yet: the path itself is hashed.
        {"/nonexistent-tarsel-root/data", "dfb8ed305f64302f284ecf381868e205e7c8167daf143eee277a577a591459d4"},
        // A trailing "/" is not part of a URL's path.
        {"/nonexistent-tarsel-root/data/",
         "dfb8ed305f64302f284ecf381868e205e7c8167daf143eee277a577a591459d4"},
        // The text is hashed as UTF-8.
        {"/nonexistent-tarsel-root/caf\u00e9/data",
         "b42b1582c025ffd35870a3e1aeff2772d29136e533f7aee1728634b75e0c83ab"},
        // An existing folder that is its own real path.
        {"/", "8a5edab282632443219e051e4ade2d1d5bbc671c781051bf1437897cbdfea0f1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fingerprint(QString::fromUtf8(c.path)), QLatin1String(c.expected));
    }
}

class NativeMigrationArchiveFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // The temporary folder's own path may pass through links (as /tmp does on some systems); the
        // cases below are relative to a root spelled as the caller would spell it.
        root = temp.path();
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("real/inner")));
        real = QFileInfo(root + QStringLiteral("/real")).canonicalFilePath();
        ASSERT_FALSE(real.isEmpty());
        link(QStringLiteral("real"), QStringLiteral("link"));
        link(QStringLiteral("link"), QStringLiteral("link-to-link"));
        link(QStringLiteral("missing"), QStringLiteral("dangling"));
        link(QStringLiteral("loop-b"), QStringLiteral("loop-a"));
        link(QStringLiteral("loop-a"), QStringLiteral("loop-b"));
        QFile file(root + QStringLiteral("/file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        link(QStringLiteral("file"), QStringLiteral("file-link"));
    }

    void link(const QString &target, const QString &name)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(root + QLatin1Char('/') + name).constData()),
                  0);
    }

    QString at(const QString &relative) const { return root + QLatin1Char('/') + relative; }

    QTemporaryDir temp;
    QString root;
    QString real;
};

TEST_F(NativeMigrationArchiveFolders, ExistingFoldersAreNamedByTheirRealPath)
{
    const struct {
        QString path;
        QString hashedText;
    } cases[] = {
        {at(QStringLiteral("real")), real},
        {at(QStringLiteral("link")), real},
        {at(QStringLiteral("link-to-link")), real},
        {at(QStringLiteral("link/inner")), real + QStringLiteral("/inner")},
        // Below a link, a folder that does not exist yet keeps its own, unresolved text.
        {at(QStringLiteral("link/later")), at(QStringLiteral("link/later"))},
        // A link to nothing is a folder that does not exist yet, named by the link's path.
        {at(QStringLiteral("dangling")), at(QStringLiteral("dangling"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QString value = fingerprint(c.path);
        EXPECT_EQ(value, sha256(c.hashedText));
        EXPECT_EQ(value.size(), 64);
        EXPECT_EQ(value, value.toLower());
    }
    EXPECT_NE(fingerprint(at(QStringLiteral("link"))), sha256(at(QStringLiteral("link"))));
}

TEST_F(NativeMigrationArchiveFolders, RefusesWhatIsNotAStandardAbsoluteFolderPath)
{
    const struct {
        const char *name;
        QUrl url;
    } cases[] = {
        {"a regular file", QUrl::fromLocalFile(at(QStringLiteral("file")))},
        {"a link to a regular file", QUrl::fromLocalFile(at(QStringLiteral("file-link")))},
        {"a path below a regular file", QUrl::fromLocalFile(at(QStringLiteral("file/below")))},
        {"a loop of links", QUrl::fromLocalFile(at(QStringLiteral("loop-a")))},
        {"a relative path", QUrl::fromLocalFile(QStringLiteral("relative/data"))},
        {"a URL without a scheme", QUrl(QStringLiteral("relative/data"))},
        {"a '.' component", QUrl::fromLocalFile(at(QStringLiteral("./real")))},
        {"a '..' component", QUrl::fromLocalFile(at(QStringLiteral("real/../real")))},
        {"a '..' above the root", QUrl::fromLocalFile(QStringLiteral("/../nonexistent-tarsel-root"))},
        {"a doubled slash", QUrl::fromLocalFile(root + QStringLiteral("//real"))},
        {"a file URL naming a host", QUrl(QStringLiteral("file://fileserver/share/data"))},
        {"a URL that is not a file URL", QUrl(QStringLiteral("https://example.test/data"))},
        {"an empty URL", QUrl()},
        {"a NUL character",
         QUrl::fromLocalFile(at(QStringLiteral("real")) + QChar(u'\0') + QStringLiteral("x"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const QString value = NativeMigrationArchive::fingerprintRoot(c.url);
            ADD_FAILURE() << "fingerprinted as " << value.toStdString();
        } catch (const NativeMigrationArchiveError &error) {
            EXPECT_EQ(error.kind(), NativeMigrationArchiveError::Kind::malformedPayload);
            EXPECT_EQ(error.errorDescription(),
                      QStringLiteral("The migration file contains unsupported or incomplete data."));
        }
    }
}

} // namespace
