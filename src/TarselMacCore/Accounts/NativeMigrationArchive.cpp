/*
 * Reads a sealed JSON export from disk, opens it with the user's recovery key and computes the
 * fingerprints of folders. The bytes from readArchive go to decrypt, which works from the
 * envelope's fields to the key, the plaintext and finally NativeMigrationValues, and stops at the
 * first step that fails. Fingerprinting is a separate path: fingerprintMigrationRoot picks the
 * version-1 or version-2 method, and both hash through sha256Hex. No state is kept between calls.
 * The decoding helpers return none so that their caller chooses the error kind, and
 * refersToSameDirectory answers false instead of throwing.
 */
#include "TarselMacCore/Accounts/NativeMigrationArchive.h"

#include "TarselMacCore/Accounts/NativeMigrationArchiveError.h"
#include "TarselMacCore/Accounts/NativeMigrationFormat.h"
#include "TarselMacCore/Accounts/NativeMigrationValues.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Async/Background.h"
#include "ZuzodozizOrir/Encoding/Base64.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TarselMacCore {

using namespace NativeMigrationFileSystem;
namespace Format = NativeMigrationFormat;
using Kind = NativeMigrationArchiveError::Kind;

namespace {

NativeMigrationArchiveError failure(Kind kind)
{
    return NativeMigrationArchiveError(kind);
}

QString sha256Hex(const QByteArray &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

// ---- The file ---------------------------------------------------------------------------------------

QByteArray readWholeArchive(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat linkStatus {};
    // lstat reports on the link itself, so a symbolic link fails the regular-file test here even
    // when it points to a regular file.
    if (::lstat(native.constData(), &linkStatus) != 0 || !S_ISREG(linkStatus.st_mode))
        throw failure(Kind::invalidArchive);
    // Not following a final link and not blocking: a FIFO swapped in after the check cannot hang the read.
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isOpen())
        throw failure(Kind::invalidArchive);
    struct stat status {};
    // Checked again on the open descriptor, because the path may have come to name another file
    // since the lstat. The size taken here belongs to the file that is read, and the total is
    // compared with it at the end.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > Format::maximumBytes)
        throw failure(Kind::invalidArchive);
    const qint64 expected = status.st_size;

    QByteArray data;
    char buffer[8192];
    for (;;) {
        // Never more than one byte beyond the cap is asked for.
        const qint64 room = Format::maximumBytes + 1 - data.size();
        // At the top of the loop the data is at most the cap, so room is at least 1 and the
        // request is never zero bytes, which would look like the end of the file. With the data
        // exactly at the cap, one byte is asked for: getting it proves the file too large, getting
        // none ends the loop normally.
        const ssize_t got = ::read(fd.get(), buffer, size_t(std::min<qint64>(sizeof buffer, room)));
        if (got < 0) {
            // A signal arrived before any byte was read; nothing is lost, so the read is simply
            // tried again.
            if (errno == EINTR)
                continue;
            throw failure(Kind::invalidArchive);
        }
        if (got == 0)
            break;
        data.append(buffer, got);
        if (data.size() > Format::maximumBytes)
            throw failure(Kind::invalidArchive);
    }
    // A file that grew or shrank while it was read is not the file that was checked.
    if (data.isEmpty() || data.size() != expected)
        throw failure(Kind::invalidArchive);
    return data;
}

// ---- The envelope -----------------------------------------------------------------------------------

const std::set<std::string> envelopeKeys = {"format", "version", "algorithm", "nonce", "tag", "ciphertext"};

// Canonical standard base64 of exactly `size` bytes (or at least one byte when `size` is 0).
std::optional<QByteArray> canonicalBase64(const nlohmann::json &value, int size)
{
    if (!value.is_string())
        return std::nullopt;
    // get_ref throws nlohmann's own type error on anything but a string, so the type test above
    // has to come first.
    const std::string &text = value.get_ref<const std::string &>();
    std::optional<QByteArray> bytes =
        ZuzodozizOrir::Base64::decode(QByteArrayView(text.data(), qsizetype(text.size())));
    if (!bytes || (size > 0 ? bytes->size() != size : bytes->isEmpty()))
        return std::nullopt;
    return bytes;
}

// The 32 bytes of a recovery key: 43 characters of URL-safe base64, unpadded and canonical.
std::optional<QByteArray> decodeRecoveryKey(const QString &key)
{
    if (key.size() != Format::recoveryKeyCharacters)
        return std::nullopt;
    for (const QChar c : key) {
        // Tested before the replacement below, after which a '+' typed by the user could no longer
        // be told from a translated '-'.
        const bool allowed = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                             (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        if (!allowed)
            return std::nullopt;
    }
    QString standard = key;
    // The 43 characters plus one '=' make 44, or 11 groups of four; that is 33 bytes less one for
    // the padding, giving 32.
    standard.replace(u'-', u'+').replace(u'_', u'/').append(u'=');
    const std::optional<QByteArray> bytes = ZuzodozizOrir::Base64::decode(QStringView(standard));
    if (!bytes || bytes->size() != Format::recoveryKeyBytes)
        return std::nullopt;
    // 43 characters carry 258 bits but the key has only 256, so the last character has two spare
    // bits. Encoding the bytes again and comparing refuses a spelling with those bits set, which
    // leaves one accepted text for each key.
    QString again = ZuzodozizOrir::Base64::encode(*bytes);
    again.replace(u'+', u'-').replace(u'/', u'_').remove(u'=');
    if (again != key)
        return std::nullopt;
    return bytes;
}

// ---- The version-2 fingerprint ----------------------------------------------------------------------

bool isCanonicalIdentityPath(const QString &path)
{
    if (!path.startsWith(u'/'))
        return false;
    // The root is the one path allowed to end in "/", so it is let through before the trailing
    // slash test.
    if (path == u"/")
        return true;
    if (path.endsWith(u'/') || path.contains(QStringLiteral("//")))
        return false;
    if (path.contains(QChar(u'\0')) || path.contains(u'\r') || path.contains(u'\n'))
        return false;
    // Whole components are compared, so "/a/../b" is refused while "/a..b" passes. mid(1) drops
    // the leading "/", which would otherwise give an empty first component.
    for (const QStringView component : QStringView(path).mid(1).split(u'/')) {
        if (component == u"." || component == u"..")
            return false;
    }
    return true;
}

} // namespace

QByteArray NativeMigrationArchive::readArchive(const QUrl &file)
{
    const std::optional<QString> path = filePath(file);
    // A null character would end the path early once it reaches the C calls, and a different file
    // would be opened.
    if (!path || path->isEmpty() || path->contains(QChar(u'\0')))
        throw failure(Kind::invalidArchive);
    return readWholeArchive(*path);
}

QCoro::Task<QByteArray> NativeMigrationArchive::readArchiveInBackground(QUrl file)
{
    // The lambda holds its own copy of the URL, so the worker does not depend on the caller's
    // object.
    auto reading = ZuzodozizOrir::inBackground([file] { return readArchive(file); });
    co_return co_await std::move(reading);
}

NativeMigrationPayload NativeMigrationArchive::decrypt(const QByteArray &data, const QString &recoveryKey)
{
    // The size limits apply here too, since a caller may pass bytes that did not come from
    // readArchive.
    if (data.isEmpty() || data.size() > Format::maximumBytes)
        throw failure(Kind::invalidArchive);
    const std::optional<nlohmann::json> envelope = ZuzodozizOrir::Json::parse(data);
    // The at() calls below throw nlohmann's own exception for a missing key; requiring the exact
    // key set first keeps such files within unsupportedArchive.
    if (!envelope || !envelope->is_object() ||
        !NativeMigrationValues::hasExactlyKeys(*envelope, envelopeKeys))
        throw failure(Kind::unsupportedArchive);

    const nlohmann::json &format = envelope->at("format");
    if (!format.is_string() || format.get_ref<const std::string &>() != Format::envelopeFormat)
        throw failure(Kind::unsupportedArchive);
    const std::optional<qint64> version = NativeMigrationValues::integer(envelope->at("version"));
    if (!version || (*version != Format::version && *version != Format::legacyVersion))
        throw failure(Kind::unsupportedArchive);
    const nlohmann::json &algorithm = envelope->at("algorithm");
    if (!algorithm.is_string() || algorithm.get_ref<const std::string &>() != Format::algorithm)
        throw failure(Kind::unsupportedArchive);
    const std::optional<QByteArray> nonce = canonicalBase64(envelope->at("nonce"), Format::nonceBytes);
    // Each field is decoded only when the one before it was accepted, so the single test of the
    // ciphertext below covers all three.
    const std::optional<QByteArray> tag =
        nonce ? canonicalBase64(envelope->at("tag"), Format::tagBytes) : std::nullopt;
    const std::optional<QByteArray> ciphertext =
        tag ? canonicalBase64(envelope->at("ciphertext"), 0) : std::nullopt;
    if (!ciphertext)
        throw failure(Kind::unsupportedArchive);

    const std::optional<QByteArray> key = decodeRecoveryKey(recoveryKey);
    if (!key)
        throw failure(Kind::malformedRecoveryKey);

    // The version is part of the authenticated data, as its decimal digits after the label. An
    // envelope whose version was edited from 2 to 1 therefore fails to open instead of being read
    // by the other version's rules.
    const QByteArray aad = QByteArray(Format::authenticatedDataLabel) + QByteArray::number(*version);
    // GCM adds no padding, so the plaintext is exactly as long as the ciphertext; the tag is held
    // apart.
    QByteArray plaintext(ciphertext->size(), Qt::Uninitialized);
    if (!ZuzodozizOrir::AssistantCrypto::aesGcmOpen(*key, *nonce, aad, *ciphertext, *tag, plaintext.data()))
        throw failure(Kind::authenticationFailed);
    if (plaintext.size() > Format::maximumBytes)
        throw failure(Kind::malformedPayload);
    return NativeMigrationValues::decodePayload(plaintext, int(*version));
}

QString NativeMigrationArchive::fingerprintRoot(const QUrl &folder)
{
    const std::optional<QString> path = standardPath(folder);
    if (!path)
        throw failure(Kind::malformedPayload);

    QByteArray text;
    errno = 0;
    // On failure errno tells a missing folder from one that cannot be examined, so no other call
    // may come between this one and the test of errno.
    const std::optional<QByteArray> resolved = realPath(QFile::encodeName(*path));
    if (!resolved) {
        // Nothing there yet (or a link to nothing): the folder can still be named by its path.
        if (errno != ENOENT)
            throw failure(Kind::malformedPayload);
        // The text hashed is the path as given, so the fingerprint can change once the folder
        // exists and a link on the way to it is resolved.
        text = path->toUtf8();
    } else {
        struct stat status {};
        if (::lstat(resolved->constData(), &status) == 0) {
            if (!S_ISDIR(status.st_mode))
                throw failure(Kind::malformedPayload);
            text = QFile::decodeName(*resolved).toUtf8();
        } else if (errno == ENOENT) {
            // The folder vanished between realpath and lstat; it is treated as one that was never
            // there.
            text = path->toUtf8();
        } else {
            throw failure(Kind::malformedPayload);
        }
    }
    return sha256Hex(text);
}

QString NativeMigrationArchive::fingerprintMigrationRoot(const QUrl &folder, int version)
{
    if (version == Format::version)
        return fingerprintRootV2(folder);
    if (version == Format::legacyVersion)
        return fingerprintRoot(folder);
    throw failure(Kind::unsupportedArchive);
}

QString NativeMigrationArchive::fingerprintRootV2(const QUrl &folder,
                                                  const std::function<void()> &beforeFinalPathIdentityCheck,
                                                  const StatCalls &calls)
{
    const std::optional<QString> path = standardPath(folder);
    if (!path)
        throw failure(Kind::malformedPayload);
    const std::optional<QByteArray> canonical = realPath(QFile::encodeName(*path));
    // Unlike version 1, a missing folder is an error here, since it has no device, inode or birth
    // time to hash.
    if (!canonical)
        throw failure(Kind::malformedPayload);

    // The folder is examined by path, then by descriptor, then by path again. Agreement of all
    // three shows that the open descriptor and the path mean the same directory.
    const std::optional<DirectoryIdentity> first = calls.lstat(*canonical);
    if (!first || !first->isDirectory)
        throw failure(Kind::malformedPayload);
    UniqueFd fd(::open(canonical->constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen())
        throw failure(Kind::malformedPayload);
    const std::optional<DirectoryIdentity> second = calls.fstat(fd.get());
    const std::optional<DirectoryIdentity> third = calls.lstat(*canonical);
    if (!second || !third || !second->isDirectory || !third->isDirectory)
        throw failure(Kind::malformedPayload);
    // Without a birth time a folder replaced at the same path would look the same: refuse.
    if (!first->birthSeconds || !first->sameAs(*second) || !first->sameAs(*third) ||
        first->birthNanoseconds < 0 || first->birthNanoseconds > 999'999'999)
        throw failure(Kind::malformedPayload);

    if (beforeFinalPathIdentityCheck)
        beforeFinalPathIdentityCheck();
    // Resolving the path again catches a parent directory that has since become a link, and the
    // fourth status catches a replaced folder.
    const std::optional<QByteArray> again = realPath(*canonical);
    const std::optional<DirectoryIdentity> fourth = calls.lstat(*canonical);
    if (!again || *again != *canonical || !fourth || !fourth->isDirectory || !fourth->sameAs(*second))
        throw failure(Kind::malformedPayload);
    // The descriptor stays open until the last comparison: while it is held, the inode lives on
    // and its number cannot pass to a new folder.
    fd.reset();

    const QString pathText = QFile::decodeName(*canonical);
    // A name that is not valid UTF-8 does not survive decoding and encoding again, so it is
    // refused here rather than hashed in altered form.
    if (!isCanonicalIdentityPath(pathText) || pathText.toUtf8() != *canonical)
        throw failure(Kind::malformedPayload);
    QByteArray text = QByteArray(Format::fingerprintLabel) + *canonical;
    // Each number is written in decimal after a null byte. Without the separators, device 12 with
    // inode 3 and device 1 with inode 23 would both read "123". The order of the fields is part of
    // the fingerprint.
    for (const QByteArray &field :
         {QByteArray::number(second->device), QByteArray::number(second->inode),
          QByteArray::number(*second->birthSeconds), QByteArray::number(second->birthNanoseconds)}) {
        text.append('\0');
        text.append(field);
    }
    return sha256Hex(text);
}

bool NativeMigrationArchive::refersToSameDirectory(const QUrl &first, const QUrl &second)
{
    const auto identity = [](const QUrl &url) -> std::optional<std::pair<dev_t, ino_t>> {
        const std::optional<QString> path = filePath(url);
        if (!path || !path->startsWith(u'/') || path->contains(QChar(u'\0')))
            return std::nullopt;
        // The path is put into standard form rather than refused as the fingerprints do, so
        // "/srv/./a" and "/srv/a" can match.
        const std::optional<QByteArray> resolved = realPath(QFile::encodeName(standardised(*path)));
        if (!resolved)
            return std::nullopt;
        struct stat status {};
        if (::lstat(resolved->constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            return std::nullopt;
        return std::pair(status.st_dev, status.st_ino);
    };
    const auto a = identity(first);
    const auto b = identity(second);
    // Both must have been found: two missing folders are not the same directory.
    return a && b && *a == *b;
}

} // namespace TarselMacCore
