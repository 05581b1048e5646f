// The EVP wrappers against published vectors (RFC 5869 HKDF, the NIST CAVP and McGrew-Viega AES-256-GCM
// cases) read at test time from the Debian vector package, and the byte rules every format shares.
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"

#include <QFile>
#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// The environment variable lets the tests use vectors from another place. qgetenv() gives an empty
// array for an unset variable as well as an empty one, so both fall back to the package's
// directory.
QString vectorsDirectory()
{
    const QByteArray fromEnvironment = qgetenv("TARSEL_CRYPTO_VECTORS");
    return fromEnvironment.isEmpty() ? QStringLiteral("/usr/lib/python3/dist-packages/cryptography_vectors")
                                     : QString::fromLocal8Bit(fromEnvironment);
}

// The vector file's lines; a missing file fails the test (install-deps names its package).
QStringList vectorLines(const QString &relativePath)
{
    QFile file(vectorsDirectory() + u'/' + relativePath);
    if (!file.open(QIODevice::ReadOnly)) {
        // ADD_FAILURE records the failure but doesn't stop the function. The empty list that
        // follows gives no records, so the counts the callers check fail too.
        ADD_FAILURE() << "missing vector file " << file.fileName().toStdString()
                      << " (Debian package python3-cryptography-vectors)";
        return {};
    }
    // Splitting at line feeds leaves a carriage return at the end of lines that have one;
    // records() trims it away.
    return QString::fromLatin1(file.readAll()).split(u'\n');
}

// A blank value, or a field the record doesn't have, reaches this as an empty string and gives an
// empty array. Vectors with no salt, plaintext or additional data need no special case.
QByteArray hex(QStringView text)
{
    return QByteArray::fromHex(text.trimmed().toLatin1());
}

// "Name = value" records, each starting at its "Count" line, with the "[Name = value]" headers in
// force and a bare "FAIL" line noted.
QList<QMap<QString, QString>> records(const QStringList &lines)
{
    QList<QMap<QString, QString>> result;
    QMap<QString, QString> headers;
    QMap<QString, QString> current;
    // Closes the record in progress. It starts from the headers and lays the record's own fields
    // over them, so a field wins over a header of the same name. With nothing collected it adds no
    // record, which makes repeated calls harmless.
    const auto flush = [&] {
        if (!current.isEmpty()) {
            QMap<QString, QString> record = headers;
            record.insert(current);
            result.append(record);
        }
        current.clear();
    };
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        } else if (line.startsWith(u'[') && line.endsWith(u']')) {
            // The finished record must be stored before the header changes, or it would get the
            // values of the next group.
            flush();
            const qsizetype equals = line.indexOf(u'=');
            // For "[Keylen = 256]" the equals sign is at index 8: the 7 characters from index 1
            // trim to "Keylen", and the rest without its bracket trims to "256". A repeated name
            // replaces the old value, while other headers stay in force.
            headers.insert(line.mid(1, equals - 1).trimmed(), line.mid(equals + 1).chopped(1).trimmed());
        } else if (line == u"FAIL") {
            // The line has no value, so a placeholder is stored. Readers ask only whether the key
            // is there.
            current.insert(QStringLiteral("FAIL"), QStringLiteral("1"));
        } else if (const qsizetype equals = line.indexOf(u'='); equals > 0) {
            // The files spell it "Count" or "COUNT", so the comparison ignores case. The key is
            // stored as spelled, which is why the tests look it up in either form. The flush comes
            // before the insert, so the count belongs to the new record.
            if (line.left(equals).trimmed().compare(u"count", Qt::CaseInsensitive) == 0)
                flush();
            current.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
    }
    // No "Count" line follows the last record, so it has to be closed here.
    flush();
    return result;
}

// Each record gives the input key, salt, info and output length, and the derived bytes must match
// the record's output exactly.
TEST(AssistantPrimitivesTest, HkdfMatchesRfc5869Cases1To3)
{
    int checked = 0;
    for (const auto &record : records(vectorLines(QStringLiteral("KDF/rfc-5869-HKDF-SHA256.txt")))) {
        SCOPED_TRACE(record.value("COUNT").toStdString());
        const QByteArray expected = hex(record.value("OKM"));
        // The wanted length comes from the vector's L field, so outputs of different lengths run
        // through the same call.
        const SecretBytes okm =
            AssistantCrypto::hkdfSha256(hex(record.value("IKM")), hex(record.value("salt")),
                                        hex(record.value("info")), std::size_t(record.value("L").toInt()));
        EXPECT_EQ(okm.view(), expected);
        ++checked;
    }
    // A loop over no records would pass without testing anything; the exact count rules that out.
    EXPECT_EQ(checked, 3);
}

// Only the shape every format here uses: 256-bit key, 96-bit nonce, 128-bit tag.
QList<QMap<QString, QString>> gcmRecords(const QString &file)
{
    QList<QMap<QString, QString>> chosen;
    // The three lengths stand in the file as bracketed headers. records() has copied them into
    // every record, so the filter can compare them as plain text.
    for (const auto &record : records(vectorLines(QStringLiteral("ciphers/AES/GCM/") + file)))
        if (record.value("Keylen") == u"256" && record.value("IVlen") == u"96" &&
            record.value("Taglen") == u"128")
            chosen.append(record);
    return chosen;
}

// Sealing must reproduce ciphertext and tag; opening must return the plaintext, or refuse where
// the vector is marked as a failure.
TEST(AssistantPrimitivesTest, AesGcmMatchesNistCavpVectors)
{
    const auto encrypt = gcmRecords(QStringLiteral("gcmEncryptExtIV256.rsp"));
    // The exact number shows that neither the parser nor the filter dropped records. It is an
    // ASSERT, so a wrong selection stops the test before the loop.
    ASSERT_EQ(encrypt.size(), 375);
    for (const auto &record : encrypt) {
        SCOPED_TRACE(testing::Message()
                     << "encrypt " << record.value("PTlen").toStdString() << "/"
                     << record.value("AADlen").toStdString() << " #" << record.value("Count").toStdString());
        const QByteArray plaintext = hex(record.value("PT"));
        // The caller supplies both outputs: a buffer as long as the plaintext, since GCM doesn't
        // pad, and 16 separate bytes for the tag.
        QByteArray ciphertext(plaintext.size(), '\0');
        QByteArray tag(16, '\0');
        ASSERT_TRUE(AssistantCrypto::aesGcmSeal(hex(record.value("Key")), hex(record.value("IV")),
                                                hex(record.value("AAD")), plaintext, ciphertext.data(),
                                                tag.data()));
        // Comparing the hex texts makes a mismatch readable in the test output.
        EXPECT_EQ(ciphertext.toHex(), hex(record.value("CT")).toHex());
        EXPECT_EQ(tag.toHex(), hex(record.value("Tag")).toHex());
    }

    const auto decrypt = gcmRecords(QStringLiteral("gcmDecrypt256.rsp"));
    ASSERT_EQ(decrypt.size(), 375);
    int failures = 0;
    for (const auto &record : decrypt) {
        SCOPED_TRACE(testing::Message() << "decrypt #" << record.value("Count").toStdString());
        const QByteArray ciphertext = hex(record.value("CT"));
        // The buffer is filled with 0x5a first. If a refused open simply left it alone, it
        // wouldn't hold the zeros expected below.
        QByteArray plaintext(ciphertext.size(), '\x5a');
        const bool opened = AssistantCrypto::aesGcmOpen(hex(record.value("Key")), hex(record.value("IV")),
                                                        hex(record.value("AAD")), ciphertext,
                                                        hex(record.value("Tag")), plaintext.data());
        if (record.contains("FAIL")) {
            ++failures;
            EXPECT_FALSE(opened);
            // Nothing unauthenticated is released.
            EXPECT_EQ(plaintext, QByteArray(ciphertext.size(), '\0'));
        } else {
            EXPECT_TRUE(opened);
            EXPECT_EQ(plaintext.toHex(), hex(record.value("PT")).toHex());
        }
    }
    // At least one vector must have taken the refusal branch, or the check for a cleared buffer
    // would never have run.
    EXPECT_GT(failures, 0);
}

TEST(AssistantPrimitivesTest, AesGcmMatchesMcGrewViegaCases13To16)
{
    // Case 15 uses all 64 bytes, four full blocks. Case 16 uses the first 60, which is three
    // blocks and 12 bytes, so it covers a partial last block.
    const QByteArray p15 = hex(u"d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                               u"1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
    const QByteArray c15 = hex(u"522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                               u"8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad");
    const QByteArray k15 = hex(u"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const QByteArray iv15 = hex(u"cafebabefacedbaddecaf888");
    struct Case {
        int number;
        QByteArray key, iv, plaintext, aad, ciphertext, tag;
    };
    // Case 13 has no plaintext and no additional data, so the tag is its only output. Case 16 can
    // reuse the start of the ciphertext of case 15: key, nonce and plaintext are the same, and
    // additional data affects the tag alone.
    const QList<Case> cases = {
        {13,
         QByteArray(32, '\0'),
         QByteArray(12, '\0'),
         {},
         {},
         {},
         hex(u"530f8afbc74536b9a963b4f1c4cb738b")},
        {14,
         QByteArray(32, '\0'),
         QByteArray(12, '\0'),
         QByteArray(16, '\0'),
         {},
         hex(u"cea7403d4d606b6e074ec5d3baf39d18"),
         hex(u"d0d1c8a799996bf0265b98b5d48ab919")},
        {15, k15, iv15, p15, {}, c15, hex(u"b094dac5d93471bdec1a502270e3cc6c")},
        {16, k15, iv15, p15.first(60), hex(u"feedfacedeadbeeffeedfacedeadbeefabaddad2"), c15.first(60),
         hex(u"76fc6ece0f4e1768cddf8853bb2d551b")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        QByteArray ciphertext(c.plaintext.size(), '\0');
        QByteArray tag(16, '\0');
        ASSERT_TRUE(
            AssistantCrypto::aesGcmSeal(c.key, c.iv, c.aad, c.plaintext, ciphertext.data(), tag.data()));
        EXPECT_EQ(ciphertext.toHex(), c.ciphertext.toHex());
        EXPECT_EQ(tag.toHex(), c.tag.toHex());
        QByteArray opened(c.ciphertext.size(), '\0');
        // Opening is checked against the published ciphertext and tag, not against the output of
        // the seal above, so an error shared by both directions can't hide.
        EXPECT_TRUE(AssistantCrypto::aesGcmOpen(c.key, c.iv, c.aad, c.ciphertext, c.tag, opened.data()));
        EXPECT_EQ(opened, c.plaintext);
        // One changed byte of the additional data fails the tag.
        EXPECT_FALSE(AssistantCrypto::aesGcmOpen(c.key, c.iv, QByteArray(c.aad + "x"), c.ciphertext, c.tag,
                                                 opened.data()));
    }
    // Shapes other than a 32-byte key and a 12-byte nonce are refused, not truncated or padded.
    char out[16];
    // One buffer can serve as ciphertext and tag here because the plaintext is empty and there is
    // no ciphertext to write.
    EXPECT_FALSE(AssistantCrypto::aesGcmSeal(QByteArray(31, '\0'), QByteArray(12, '\0'), {}, {}, out, out));
    // GCM itself is defined for other nonce lengths too, but the wrapper accepts 12 bytes only.
    EXPECT_FALSE(AssistantCrypto::aesGcmSeal(QByteArray(32, '\0'), QByteArray(16, '\0'), {}, {}, out, out));
}

// Every byte array has exactly one accepted text. A decoder that let a second spelling through
// would allow two different texts for the same id or key.
TEST(AssistantPrimitivesTest, Base64UrlIsStrictAndCanonical)
{
    struct Case {
        const char *text;
        std::optional<QByteArray> bytes;
    };
    // "__7_" covers the character that sets this alphabet apart: the values 63, 63, 59 and 63 join
    // to the bytes ff fe ff. "AB" would be a zero byte with 0001 left in the spare bits. Empty
    // text is valid and gives an empty array, not nullopt.
    const QList<Case> cases = {
        {"", QByteArray()},
        {"AA", QByteArray(1, '\0')},
        {"__7_", QByteArray::fromHex("fffeff")},
        {"AAECAwQFBgcICQoLDA0ODw", QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")},
        {"AB", std::nullopt},     // spare low bits set
        {"A", std::nullopt},      // a length of 1 modulo 4
        {"AA==", std::nullopt},   // padding
        {"+/8", std::nullopt},    // the standard alphabet
        {"AA AA", std::nullopt},  // white space
        {"AAAA\n", std::nullopt}, // a final line break
        {"AAAé", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AssistantBase64URL::decode(QString::fromUtf8(c.text)), c.bytes);
        // Encoding an accepted text's bytes must give the same text back, which shows that
        // decode() takes only what encode() writes.
        if (c.bytes)
            EXPECT_EQ(AssistantBase64URL::encode(*c.bytes), QString::fromUtf8(c.text));
    }
}

TEST(AssistantPrimitivesTest, IdentifierAndComparisonRules)
{
    struct Case {
        QString text;
        bool valid;
    };
    // An identifier has 1 to 512 characters. The valid rows use ASCII letters, digits, tilde, dot,
    // underscore and hyphen; a slash, a space and an accented letter are refused.
    const QList<Case> cases = {
        {QString(), false},
        {QString(512, u'a'), true},
        {QString(513, u'a'), false},
        {QStringLiteral("a~b.c_d-E9"), true},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a b"), false},
        {QStringLiteral("caf\u00e9"), false},
        {QStringLiteral("account-v1-") + QString(64, u'f'), true},
    };
    for (const Case &c : cases) {
        // Only the first 20 characters go into the trace, so the rows of 512 and 513 characters
        // don't flood the output.
        SCOPED_TRACE(c.text.left(20).toStdString());
        EXPECT_EQ(assistantIsValidTranscriptIdentifier(c.text), c.valid);
    }

    // Two empty inputs are equal. Inputs of different length are unequal even when one is the
    // start of the other, as with "abc" and "abcd".
    EXPECT_TRUE(assistantConstantTimeEqual({}, {}));
    EXPECT_TRUE(assistantConstantTimeEqual("abc", "abc"));
    EXPECT_FALSE(assistantConstantTimeEqual("abc", "abd"));
    EXPECT_FALSE(assistantConstantTimeEqual("abc", "abcd"));
    EXPECT_FALSE(assistantConstantTimeEqual("", "a"));

    const QString scope = QStringLiteral("account-v1-") + QString(64, u'0');
    // The stricter rule for account scopes: the prefix "account-v1-" and 64 more characters, 75 in
    // all.
    EXPECT_TRUE(assistantIsAccountScopeIdentifier(scope));
    // The zeros have no upper case form, so toUpper() changes only the prefix and shows that its
    // case matters. The line break and the leading space show that nothing is trimmed.
    for (const QString &bad : QStringList{scope + u'\n', scope.toUpper(), scope.chopped(1), u' ' + scope,
                                          QStringLiteral("account-v2-") + QString(64, u'0')})
        EXPECT_FALSE(assistantIsAccountScopeIdentifier(bad)) << bad.toStdString();

    // A request for no bytes throws instead of returning an empty value that could pass for a key
    // or nonce.
    EXPECT_THROW(assistantSecureRandomBytes(0), AssistantCiphertextError);
    EXPECT_THROW(assistantSecureRandomSecret(0), AssistantCiphertextError);
    // Two honest draws of 16 bytes are equal with a chance of 1 in 2^128, so a failure here means
    // a broken source.
    EXPECT_NE(assistantSecureRandomBytes(16), assistantSecureRandomBytes(16));
}

// The four builders append to one buffer, so the expected text also shows that each one adds to
// the end and leaves the earlier bytes as they were.
TEST(AssistantPrimitivesTest, ByteBuildersAreBigEndianWithTheirLengths)
{
    QByteArray buffer;
    AssistantBytes::appendBigEndian32(buffer, 0x01020304u);
    AssistantBytes::appendBigEndian64(buffer, 0x0102030405060708ull);
    // The length counts UTF-8 bytes and not characters: the two characters become 68 c3 a9, so the
    // 2-byte prefix is 0003.
    AssistantBytes::appendLengthPrefixed(buffer, QStringLiteral("h\u00e9"));
    // This variant writes a 4-byte length, so two bytes of data get the prefix 00000002. The two
    // prefixes differ in width, so reading back needs the matching one.
    AssistantBytes::appendLengthPrefixed32(buffer, QByteArray("ab"));
    EXPECT_EQ(buffer.toHex(), QByteArray("01020304"
                                         "0102030405060708"
                                         "000368c3a9"
                                         "000000026162"));
}

} // namespace
