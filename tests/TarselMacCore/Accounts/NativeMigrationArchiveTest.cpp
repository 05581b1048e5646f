// The data-folder fingerprint: the SHA-256 of the folder's real path, or of its own path while nothing
// exists there, and a refusal for anything else.
#include "TarselMacCore/Accounts/NativeMigrationArchive.h"
#include "TarselMacCore/Accounts/NativeMigrationArchiveError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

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

// `printf ... | sha256sum` over the given bytes: a digest made by another program.
QString sha256sum(const QByteArray &text)
{
    QProcess process;
    process.start(QStringLiteral("sha256sum"), {});
    process.write(text);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(10000));
    return QString::fromLatin1(process.readAllStandardOutput().left(64));
}

// The identity `stat` reports for a folder: device, inode, birth seconds and birth nanoseconds, as
// decimal texts; none when the file system records no birth time.
std::optional<QList<QByteArray>> statIdentity(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%d|%i|%W|%w"), path});
    EXPECT_TRUE(process.waitForFinished(10000));
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split('|');
    EXPECT_EQ(fields.size(), 4);
    if (fields.size() != 4 || fields[3] == "-")
        return std::nullopt;
    // "%w" is "2026-12-13 23:02:40.467946909 +0000": the nanoseconds are the digits after the dot.
    const qsizetype dot = fields[3].indexOf('.');
    const QByteArray nanoseconds = QByteArray::number(fields[3].mid(dot + 1, 9).toLongLong());
    return QList<QByteArray>{fields[0], fields[1], fields[2], nanoseconds};
}

std::optional<NativeMigrationArchiveError::Kind> refusal(const std::function<void()> &action)
{
    try {
        action();
    } catch (const NativeMigrationArchiveError &error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST_F(NativeMigrationArchiveFolders, VersionOneDigestMatchesSha256sum)
{
    EXPECT_EQ(fingerprint(at(QStringLiteral("link"))), sha256sum(real.toUtf8()));
    EXPECT_EQ(
        NativeMigrationArchive::fingerprintMigrationRoot(QUrl::fromLocalFile(at(QStringLiteral("link"))), 1),
        sha256sum(real.toUtf8()));
}

TEST_F(NativeMigrationArchiveFolders, VersionTwoHashesThePathAndTheFolderIdentity)
{
    const std::optional<QList<QByteArray>> identity = statIdentity(real);
    if (!identity)
        GTEST_SKIP() << "this file system records no birth time";
    // The label is written out here on purpose: exports made elsewhere depend on exactly these bytes.
    QByteArray text = QByteArrayLiteral("com.tarsel.native-migration.root-fingerprint.v2:") + real.toUtf8();
    for (const QByteArray &field : *identity)
        text += '\0' + field;
    const QString expected = sha256sum(text);
    ASSERT_EQ(expected.size(), 64);
    const QUrl viaLink = QUrl::fromLocalFile(at(QStringLiteral("link")));
    EXPECT_EQ(NativeMigrationArchive::fingerprintRootV2(QUrl::fromLocalFile(real)), expected);
    EXPECT_EQ(NativeMigrationArchive::fingerprintMigrationRoot(viaLink, 2), expected);
    EXPECT_EQ(refusal([&] { NativeMigrationArchive::fingerprintMigrationRoot(viaLink, 3); }),
              NativeMigrationArchiveError::Kind::unsupportedArchive);

    // A folder replaced by another at the same path keeps its version-1 fingerprint only.
    const QString v1Before = fingerprint(real);
    ASSERT_TRUE(QDir(real).removeRecursively());
    ASSERT_TRUE(QDir().mkdir(real));
    EXPECT_EQ(fingerprint(real), v1Before);
    EXPECT_NE(NativeMigrationArchive::fingerprintRootV2(QUrl::fromLocalFile(real)), expected);
}

TEST_F(NativeMigrationArchiveFolders, VersionTwoRefusals)
{
    using Kind = NativeMigrationArchiveError::Kind;
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("line\nfeed")));
    const struct {
        const char *name;
        QString path;
    } refused[] = {
        {"a folder that does not exist", at(QStringLiteral("missing"))},
        {"a regular file", at(QStringLiteral("file"))},
        {"a dangling link", at(QStringLiteral("dangling"))},
        {"a path with a line feed", at(QStringLiteral("line\nfeed"))},
        {"a '..' component", at(QStringLiteral("real/../real"))},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { NativeMigrationArchive::fingerprintRootV2(QUrl::fromLocalFile(c.path)); }),
                  Kind::malformedPayload);
    }

    // A file system without birth times: every version-2 fingerprint fails.
    NativeMigrationFileSystem::StatCalls withoutBirth = NativeMigrationFileSystem::StatCalls::system();
    const auto dropBirth = [](std::optional<NativeMigrationFileSystem::DirectoryIdentity> identity) {
        if (identity)
            identity->birthSeconds.reset();
        return identity;
    };
    withoutBirth.lstat = [=](const QByteArray &path) {
        return dropBirth(NativeMigrationFileSystem::StatCalls::system().lstat(path));
    };
    withoutBirth.fstat = [=](int fd) {
        return dropBirth(NativeMigrationFileSystem::StatCalls::system().fstat(fd));
    };
    EXPECT_EQ(refusal([&] {
                  NativeMigrationArchive::fingerprintRootV2(QUrl::fromLocalFile(real), {}, withoutBirth);
              }),
              Kind::malformedPayload);

    // The folder swapped for another just before the final check.
    const auto swap = [&] {
        ASSERT_EQ(
            ::rename(QFile::encodeName(real).constData(), QFile::encodeName(real + "-moved").constData()), 0);
        ASSERT_TRUE(QDir().mkdir(real));
    };
    EXPECT_EQ(refusal([&] { NativeMigrationArchive::fingerprintRootV2(QUrl::fromLocalFile(real), swap); }),
              Kind::malformedPayload);
    // Renamed away with nothing in its place.
    const auto moveAway = [&] {
        ASSERT_EQ(
            ::rename(QFile::encodeName(real).constData(), QFile::encodeName(real + "-gone").constData()), 0);
    };
    EXPECT_EQ(
        refusal([&] { NativeMigrationArchive::fingerprintRootV2(QUrl::fromLocalFile(real), moveAway); }),
        Kind::malformedPayload);
}

TEST_F(NativeMigrationArchiveFolders, SameDirectory)
{
    const auto same = [&](const QString &a, const QString &b) {
        return NativeMigrationArchive::refersToSameDirectory(QUrl::fromLocalFile(at(a)),
                                                             QUrl::fromLocalFile(at(b)));
    };
    EXPECT_TRUE(same(QStringLiteral("real"), QStringLiteral("link")));
    EXPECT_TRUE(same(QStringLiteral("link-to-link"), QStringLiteral("real/inner/..")));
    EXPECT_FALSE(same(QStringLiteral("real"), QStringLiteral("real/inner")));
    EXPECT_FALSE(same(QStringLiteral("missing"), QStringLiteral("missing")));
    EXPECT_FALSE(same(QStringLiteral("dangling"), QStringLiteral("real")));
    EXPECT_FALSE(same(QStringLiteral("file"), QStringLiteral("file-link")));
}

} // namespace
