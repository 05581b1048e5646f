// The migration export reader against exports sealed by Node's own AES-256-GCM (an implementation that
// shares no code with the reader): what decrypts, and the one error each refusal gives.
#include "MigrationExports.h"
#include "TarselMacCore/Accounts/NativeMigrationArchive.h"
#include "TarselMacCore/Accounts/NativeMigrationArchiveError.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace TarselMacCore;
using Kind = NativeMigrationArchiveError::Kind;
using namespace MigrationExports;

namespace {

// Empty means that the action ran to its end. An exception of another type is not caught and fails
// the test, so it cannot pass for a refusal.
std::optional<Kind> refusal(const std::function<void()> &action)
{
    try {
        action();
    } catch (const NativeMigrationArchiveError &error) {
        return error.kind();
    }
    return std::nullopt;
}

// The payload is discarded: a successful decryption shows as an empty result.
std::optional<Kind> decryptRefusal(const QByteArray &data, const QString &recoveryKey = key)
{
    return refusal([&] { NativeMigrationArchive::decrypt(data, recoveryKey); });
}

// Edits the envelope without sealing it again, so the ciphertext, tag and nonce stay as they were
// unless the change touches them. Tests of the payload's own rules have to change the payload
// before sealing instead.
QByteArray withEnvelope(const QByteArray &envelope, const std::function<void(nlohmann::json &)> &change)
{
    nlohmann::json json = nlohmann::json::parse(envelope.toStdString());
    change(json);
    return QByteArray::fromStdString(json.dump());
}

TEST(NativeMigrationExport, DecryptsWhatNodeSeals)
{
    // Each envelope's version matches the one in its payload; a mismatch is refused, as the
    // payload cases below show.
    const QList<QByteArray> envelopes = sealAll({Sealing{validPayload(1), 1}, Sealing{validPayload(2), 2}});
    ASSERT_EQ(envelopes.size(), 2);
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        // The envelopes come back in input order, so version 1 is at index 0 and version 2 at
        // index 1.
        const NativeMigrationPayload payload = NativeMigrationArchive::decrypt(envelopes[version - 1], key);
        EXPECT_EQ(payload.version, version);
        EXPECT_EQ(payload.exportID, QUuid("6f9619ff-8b86-4011-b42d-00c04fc964ff"));
        // The exported text ends in ".123Z": the fraction must survive as 123 milliseconds and the
        // time must be read as UTC.
        EXPECT_EQ(payload.exportedAt, QDateTime(QDate(2025, 1, 31), QTime(9, 15, 27, 123), Qt::UTC));
        EXPECT_EQ(payload.source,
                  (NativeMigrationSource{"1.8.0", QString(64, u'a'), QString(64, u'b'), false}));
        EXPECT_EQ(payload.preferences, (NativeMigrationPreferences{true, false}));
        // The installation id keeps its spaces.
        EXPECT_EQ(payload.credentials,
                  (NativeMigrationCredentials{QStringLiteral("ak_live"), QString(64, u'c'),
                                              QStringLiteral(" inst-1 ")}));
    }
}

TEST(NativeMigrationExport, KnownAnswerPinsTheAuthenticatedDataLabel)
{
    // Sealed once by seal-export.mjs with a fixed nonce; the label is bound into the tag, so another label
    // fails here with `authenticationFailed`.
    const QByteArray envelope =
        R"({"format":"com.tarsel.native-migration.encrypted","version":2,"algorithm":"AES-256-GCM",)"
        R"("nonce":"AAECAwQFBgcICQoL","tag":"cdaccBwcR7WsmLxj71AhFQ==","ciphertext":"PCCwdLeIo2+ve7Xo3oRWGeKk9FGcVTEdTA6T4DAEadVzcdqVwK8wtFbSGp/77kdWzGNSoXiz26pQ5V5QfMHPzMZa/0zi6EAHMWzIVtmiOtgJu+QAQlE3Rc3N/fxMltq0/cw/gIZt6n/mbFHAPBBFPs5FWInR9RevYM9m4LHXOj6CaDHzjuX8fTnTe/sf9m6xWYGRVlAzqTGuPpgHrLebnfr48DfT3f1Qn03t2POi4trpr5hN5N811Qu4pbUBt96dZ26w2Gy8t6hWN7KH2yC45YAfmRdcYduQEPD7piAp7psiQrXOh0FiRDMm2WnUcB0wyfLYFPxR6MR2CgYS6v0j4HWwk/G/9mpLBLoAQ9ZZW1i1276L6eXmygNfHzhkgJhxI2G8KtinrHXwXlg4aPfCsfqoOTwr9q11+lN/dPVfJ4ur9x1I6QIai8GCGUI/sX8A8Xi15v5252orwRoE79MqnTsN1fvmOx+7VdvBUcfUC1rtk3gpnJRzpPGRFua6NjVBwP7s+/d1trrEApsRXSVhpdhwTtjwTSK1U3mxKAiI2jR1HzNJ+aUjB8WU/jmancDkKgovdz65RoSLyoaQqol8Ch8ey7PaPt4RmDjaLNP3ujwZ5Rg7rNtuVQigw5Ir3effRoRHbuD9/bMs"})";
    const NativeMigrationPayload payload = NativeMigrationArchive::decrypt(envelope, key);
    EXPECT_EQ(payload.credentials.composioAPIKey, QStringLiteral("ak_known"));
    // A credential left out of the payload reads as absent, not as an empty text.
    EXPECT_FALSE(payload.credentials.composioBrokerToken);
    EXPECT_EQ(payload.preferences, (NativeMigrationPreferences{true, false}));
}

TEST(NativeMigrationExport, EnvelopeRefusals)
{
    // One sealed export serves all the cases; withEnvelope parses it anew each time, so no change
    // leaks into the next case.
    const QByteArray good = seal(validPayload());
    using Change = std::function<void(nlohmann::json &)>;
    struct Case {
        const char *name;
        Change change;
        // Empty for a change that the reader must still accept.
        std::optional<Kind> expected;
    };
    // The version is judged by its JSON value: 2.0 counts as 2 and still authenticates, while 2.5,
    // true and the text "2" are refused. The Base64 fields are held to one exact spelling and
    // length. The short nonce has 16 characters with two of padding, which is 10 bytes, and the
    // short tag has 16 without padding, which is 12 bytes where 16 are needed.
    const Case cases[] = {
        {"version 2.0 reads as 2", [](auto &j) { j["version"] = 2.0; }, std::nullopt},
        {"an extra key", [](auto &j) { j["note"] = "harmless"; }, Kind::unsupportedArchive},
        {"no tag", [](auto &j) { j.erase("tag"); }, Kind::unsupportedArchive},
        {"version 3", [](auto &j) { j["version"] = 3; }, Kind::unsupportedArchive},
        {"version true", [](auto &j) { j["version"] = true; }, Kind::unsupportedArchive},
        {"version as text", [](auto &j) { j["version"] = "2"; }, Kind::unsupportedArchive},
        {"version 2.5", [](auto &j) { j["version"] = 2.5; }, Kind::unsupportedArchive},
        {"another format", [](auto &j) { j["format"] = "com.tarsel.native-migration"; },
         Kind::unsupportedArchive},
        {"another algorithm", [](auto &j) { j["algorithm"] = "aes-256-gcm"; }, Kind::unsupportedArchive},
        {"a short nonce", [](auto &j) { j["nonce"] = "AAECAwQFBgcICQ=="; }, Kind::unsupportedArchive},
        {"a short tag", [](auto &j) { j["tag"] = "AAECAwQFBgcICQoL"; }, Kind::unsupportedArchive},
        {"a tag without padding",
         [](auto &j) { j["tag"] = j["tag"].template get<std::string>().substr(0, 22); },
         Kind::unsupportedArchive},
        {"a nonce with a line break",
         [](auto &j) { j["nonce"] = j["nonce"].template get<std::string>().insert(8, "\n"); },
         Kind::unsupportedArchive},
        {"a tag with spare bits set",
         [](auto &j) {
             std::string tag = j["tag"].template get<std::string>();
             // The tag's 16 bytes are 128 bits, but 22 characters carry 132, so a proper last
             // character is A, Q, g or w, with four zero bits at its end. Flipping the lowest bit
             // of the character code turns Q into P, g into f and w into v, all of which have
             // spare bits set. For A it would give "@", which is not Base64 at all, hence the
             // separate B.
             tag[21] = tag[21] == 'A'
                           ? 'B'
                           : char(tag[21] ^ 1); // the last character before "==" carries 4 spare bits
             j["tag"] = tag;
         },
         Kind::unsupportedArchive},
        {"URL-safe base64", [](auto &j) { j["nonce"] = "AAECAwQFBgcICQo-"; }, Kind::unsupportedArchive},
        {"an empty ciphertext", [](auto &j) { j["ciphertext"] = ""; }, Kind::unsupportedArchive},
        {"a nonce that is a number", [](auto &j) { j["nonce"] = 12; }, Kind::unsupportedArchive},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decryptRefusal(withEnvelope(good, c.change)), c.expected);
    }
    EXPECT_EQ(decryptRefusal(QByteArray()), Kind::invalidArchive);
    // One byte over the limit of 1048576. Spaces are not JSON either, so invalidArchive instead of
    // unsupportedArchive shows that the size is checked before the text is parsed.
    EXPECT_EQ(decryptRefusal(QByteArray(1048577, ' ')), Kind::invalidArchive);
    EXPECT_EQ(decryptRefusal("not json"), Kind::unsupportedArchive);
    // Valid JSON, but a list where an object is needed.
    EXPECT_EQ(decryptRefusal("[]"), Kind::unsupportedArchive);
    // A plain payload is not an export.
    EXPECT_EQ(decryptRefusal(QByteArray::fromStdString(validPayload().dump())), Kind::unsupportedArchive);
}

TEST(NativeMigrationExport, RecoveryKeyAndAuthentication)
{
    const QByteArray good = seal(validPayload());
    QString spareBits = key;
    spareBits[42] = u'9'; // "8" and "9" differ only in the two bits beyond the 32nd byte
    // A key has 43 characters. Four of these seven have that length too, so they must fail for
    // their content: the spare bits, the "+" and "/" of the ordinary Base64 alphabet, and the
    // leading space. The others are 44, 64 and 42 characters long.
    for (const QString &bad :
         {QString(key + u'='), QString(64, u'a'), spareBits, key.left(42), QString(key.left(42) + u'+'),
          QString(key.left(42) + u'/'), QString(QStringLiteral(" ") + key.left(42))}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(decryptRefusal(good, bad), Kind::malformedRecoveryKey);
        // A bad file is reported before a bad key.
        EXPECT_EQ(decryptRefusal(withEnvelope(good, [](auto &j) { j["version"] = 3; }), bad),
                  Kind::unsupportedArchive);
    }

    // This key passes the check of its form, so the failure comes from the tag.
    EXPECT_EQ(decryptRefusal(good, otherKey), Kind::authenticationFailed);
    // One flipped byte of the ciphertext, of the tag or of the nonce.
    for (const char *field : {"ciphertext", "tag", "nonce"}) {
        SCOPED_TRACE(field);
        const QByteArray flipped = withEnvelope(good, [field](auto &j) {
            QByteArray bytes =
                QByteArray::fromBase64(QByteArray::fromStdString(j[field].template get<std::string>()));
            // The field is decoded, changed in one bit and encoded again, so its length and
            // spelling remain valid. The envelope checks pass and only the authentication can
            // fail.
            bytes[0] = char(bytes[0] ^ 0x01);
            j[field] = bytes.toBase64().toStdString();
        });
        EXPECT_EQ(decryptRefusal(flipped), Kind::authenticationFailed);
    }
    // The version is bound into the authenticated data: relabelling a version-2 export fails.
    EXPECT_EQ(decryptRefusal(withEnvelope(good, [](auto &j) { j["version"] = 1; })),
              Kind::authenticationFailed);
}

TEST(NativeMigrationExport, PayloadRefusals)
{
    using Change = std::function<void(nlohmann::json &)>;
    // A flag is enough here, because a refused payload gives the same kind, malformedPayload,
    // whichever rule it breaks.
    struct Case {
        const char *name;
        Change change;
        bool accepted;
    };
    // Limits are tried from both sides where the boundary is easy to miss. The app version may
    // have 64 characters as a reader sees them: 63 times "v" plus an "e" with a combining accent
    // is 65 code points and 66 UTF-8 bytes, yet it is accepted, while 65 times "v" is refused. The
    // broker token and the installation id must come together or not at all.
    const Case cases[] = {
        {"an empty app version", [](auto &j) { j["source"]["appVersion"] = ""; }, true},
        {"64 characters of app version, one of them composed",
         [](auto &j) { j["source"]["appVersion"] = std::string(63, 'v') + "e\xcc\x81"; }, true},
        {"only the API key",
         [](auto &j) {
             // Replaces the whole object, so the broker token and the installation id go together
             // and the rule that pairs them still holds.
             j["credentials"] = {{"composioApiKey", "k"}};
         },
         true},
        {"no credentials", [](auto &j) { j["credentials"] = nlohmann::json::object(); }, true},
        {"version differs from the envelope's", [](auto &j) { j["version"] = 1; }, false},
        {"version 2.0 is still 2", [](auto &j) { j["version"] = 2.0; }, true},
        {"an extra payload key", [](auto &j) { j["extra"] = 1; }, false},
        {"no preferences", [](auto &j) { j.erase("preferences"); }, false},
        {"another format", [](auto &j) { j["format"] = "com.tarsel.native-migration.encrypted"; }, false},
        {"export id in upper case", [](auto &j) { j["exportId"] = "6F9619FF-8B86-4011-B42D-00C04FC964FF"; },
         false},
        {"export id in braces", [](auto &j) { j["exportId"] = "{6f9619ff-8b86-4011-b42d-00c04fc964ff}"; },
         false},
        {"export time without fraction", [](auto &j) { j["exportedAt"] = "2025-01-31T09:15:27Z"; }, false},
        {"export time without zone", [](auto &j) { j["exportedAt"] = "2025-01-31T09:15:27.123"; }, false},
        {"65 characters of app version", [](auto &j) { j["source"]["appVersion"] = std::string(65, 'v'); },
         false},
        {"an extra source key", [](auto &j) { j["source"]["x"] = 1; }, false},
        {"upper-case fingerprint", [](auto &j) { j["source"]["dataRootFingerprint"] = std::string(64, 'A'); },
         false},
        {"short fingerprint", [](auto &j) { j["source"]["userDataRootFingerprint"] = std::string(63, 'a'); },
         false},
        {"pairing flag as 0", [](auto &j) { j["source"]["computerPairingPresent"] = 0; }, false},
        {"companion flag as 1", [](auto &j) { j["preferences"]["companionEnabled"] = 1; }, false},
        {"an extra preference", [](auto &j) { j["preferences"]["other"] = true; }, false},
        {"an unknown credential", [](auto &j) { j["credentials"]["openaiKey"] = "k"; }, false},
        {"a null API key", [](auto &j) { j["credentials"]["composioApiKey"] = nullptr; }, false},
        {"an empty API key", [](auto &j) { j["credentials"]["composioApiKey"] = ""; }, false},
        {"an API key of 4097 characters",
         [](auto &j) { j["credentials"]["composioApiKey"] = std::string(4097, 'k'); }, false},
        {"broker token without installation",
         [](auto &j) { j["credentials"].erase("composioInstallationId"); }, false},
        {"installation without broker token", [](auto &j) { j["credentials"].erase("composioBrokerToken"); },
         false},
        {"broker token in upper case",
         [](auto &j) { j["credentials"]["composioBrokerToken"] = std::string(64, 'C'); }, false},
        {"an installation id of spaces", [](auto &j) { j["credentials"]["composioInstallationId"] = "   "; },
         false},
        {"an installation id that is a number",
         [](auto &j) { j["credentials"]["composioInstallationId"] = 7; }, false},
        {"credentials as a list", [](auto &j) { j["credentials"] = nlohmann::json::array(); }, false},
    };
    QList<Sealing> sealings;
    for (const Case &c : cases) {
        nlohmann::json payload = validPayload();
        c.change(payload);
        // The sealing version stays at its default of 2 whatever the payload says. The case that
        // sets the payload's version to 1 therefore ends up inside a version 2 envelope, which is
        // the mismatch it needs.
        sealings.append(Sealing{payload});
    }
    // Passed as text, these two are sealed exactly as written: one is not JSON, the other is JSON
    // but not an object. Both decrypt correctly, so the refusal has to come from reading the
    // payload.
    sealings.append(Sealing{std::string("not json")});
    sealings.append(Sealing{std::string("[1]")});
    const QList<QByteArray> envelopes = sealAll(sealings);
    // The two extra envelopes are the raw texts appended last. The check must stop the test,
    // because the lines below index the list up to that size.
    ASSERT_EQ(size_t(envelopes.size()), std::size(cases) + 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(decryptRefusal(envelopes[qsizetype(i)]),
                  cases[i].accepted ? std::nullopt : std::optional(Kind::malformedPayload));
    }
    // The cases fill the indexes below std::size(cases), so the raw texts sit at that index and
    // the next one.
    EXPECT_EQ(decryptRefusal(envelopes[qsizetype(std::size(cases))]), Kind::malformedPayload);
    EXPECT_EQ(decryptRefusal(envelopes[qsizetype(std::size(cases)) + 1]), Kind::malformedPayload);
}

class NativeMigrationExportFile : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no file is written without a
    // valid folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The file is closed when the local QFile goes out of scope, which flushes its buffer, so the
    // reader finds all the bytes. The result is the full path, ready for a URL.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    std::optional<Kind> readRefusal(const QString &path)
    {
        return refusal([&] { NativeMigrationArchive::readArchive(QUrl::fromLocalFile(path)); });
    }
    QTemporaryDir dir;
};

TEST_F(NativeMigrationExportFile, ReadsRegularFilesWithinTheCap)
{
    const QByteArray envelope = seal(validPayload());
    const QString exportPath = write("export.json", envelope);
    EXPECT_EQ(NativeMigrationArchive::readArchive(QUrl::fromLocalFile(exportPath)), envelope);
    // The background variant returns a task, so runTask has to drive it to its end; it must
    // deliver the same bytes as the direct call.
    EXPECT_EQ(TestSupport::runTask(
                  NativeMigrationArchive::readArchiveInBackground(QUrl::fromLocalFile(exportPath))),
              envelope);
    // Exactly the limit is still accepted. The content is no export at all, which shows that
    // readArchive hands back raw bytes and leaves judging them to decrypt.
    const QByteArray full(1048576, 'x');
    EXPECT_EQ(NativeMigrationArchive::readArchive(QUrl::fromLocalFile(write("full", full))), full);

    // The link points to the export that was just read successfully, so the link itself is the
    // only reason left to refuse it.
    ASSERT_EQ(::symlink(QFile::encodeName(exportPath).constData(),
                        QFile::encodeName(dir.filePath("link")).constData()),
              0);
    // No process opens the other end. A plain blocking open for reading would wait for a writer
    // and hang the test, so the refusal has to come without such a wait.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // All of these give the same kind, so the traced name is what tells a failing case from the
    // others.
    const struct {
        const char *name;
        QString path;
    } refused[] = {
        {"one byte over the cap", write("over", QByteArray(1048577, 'x'))},
        {"empty", write("empty", QByteArray())},
        {"a symbolic link to a good export", dir.filePath("link")},
        {"a FIFO", dir.filePath("fifo")},
        {"a folder", dir.filePath("folder")},
        {"missing", dir.filePath("missing")},
        // The kernel reports a size of 0 and then hands out bytes: a size that changed while reading.
        {"size differs from the bytes read", QStringLiteral("/proc/self/status")},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readRefusal(c.path), Kind::invalidArchive);
    }
    // A URL that is not a file URL is refused with the same kind as an unreadable file.
    EXPECT_EQ(refusal([] { NativeMigrationArchive::readArchive(QUrl("https://example.test/export.json")); }),
              Kind::invalidArchive);
}

} // namespace
