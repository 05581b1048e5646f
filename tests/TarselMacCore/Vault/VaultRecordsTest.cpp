// The vault's replies, its status sentence and the two rules on local places.
#include "TarselMacCore/Vault/VaultRecords.h"
#include "TarselMacCore/Vault/VaultRules.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMacCore;

// Pins down how the vault's replies are read, what sentence a status gives and how local places
// are judged and named. The functions under test depend only on their arguments, so the tests
// share no state and can run in any order. Replies are read strictly: apart from an optional
// snapshot, a missing or wrongly typed field throws and is not replaced by a default.
TEST(VaultRecordsTest, RepliesAreReadStrictly)
{
    EXPECT_EQ(
        VaultStatus::fromJson(nlohmann::json::parse(R"({"paired":true,"unlocked":false,"fileCount":3})")),
        (VaultStatus{true, false, 3, std::nullopt}));
    // A null snapshot equals a missing one, and the unknown key "x" is ignored, so a server that
    // sends more fields still works.
    EXPECT_EQ(VaultStatus::fromJson(nlohmann::json::parse(
                  R"({"paired":true,"unlocked":true,"fileCount":1,"lastSnapshot":null,"x":1})")),
              (VaultStatus{true, true, 1, std::nullopt}));
    // In turn: no count, a number in place of a boolean, a fractional count, a numeric snapshot
    // and an array in place of the object.
    for (const char *bad :
         {R"({"paired":true,"unlocked":true})", R"({"paired":1,"unlocked":true,"fileCount":0})",
          R"({"paired":true,"unlocked":true,"fileCount":1.5})",
          R"({"paired":true,"unlocked":true,"fileCount":0,"lastSnapshot":4})", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_ANY_THROW(VaultStatus::fromJson(nlohmann::json::parse(bad)));
    }
    // The id joins path and snapshot, so the same path in two snapshots gives two different
    // entries.
    EXPECT_EQ(
        VaultFile::fromJson(nlohmann::json::parse(R"({"path":"a.txt","size":12,"snapshot":"s1"})")).id(),
        QStringLiteral("a.txt@s1"));
    EXPECT_ANY_THROW(VaultFile::fromJson(nlohmann::json::parse(R"({"path":"a.txt","size":12})")));
    EXPECT_EQ(
        VaultBackupResult::fromJson(nlohmann::json::parse(R"({"size":5,"chunks":2,"snapshot":"s"})")).chunks,
        2);
    EXPECT_ANY_THROW(VaultRestoreResult::fromJson(nlohmann::json::parse(R"({"path":"/tmp/a"})")));
    EXPECT_EQ(VaultTakeoutResult::fromJson(
                  nlohmann::json::parse(R"({"imported":4,"skippedUnchanged":1,"failed":0})")),
              (VaultTakeoutResult{4, 1, 0}));
    // A count past the 64-bit range refuses the reply rather than wrapping.
    EXPECT_ANY_THROW(VaultTakeoutResult::fromJson(
        nlohmann::json::parse(R"({"imported":18446744073709551615,"skippedUnchanged":1,"failed":0})")));
}

TEST(VaultRecordsTest, StatusSentence)
{
    struct Case {
        VaultStatus status;
        const char *line;
        bool canWork;
    };
    // Pairing is judged first, then the lock, and only a vault that passes both can work and shows
    // its count. Just 1 takes the singular; 0 and -1 take the plural. A snapshot that is set but
    // empty still adds the "last backup" part, because its presence is tested and not its text.
    const Case cases[] = {
        {{false, true, 9, QStringLiteral("s")}, "Not set up. Pair Pellury on this computer first.", false},
        {{true, false, 9, QStringLiteral("s")},
         "Locked. Start the server with PELLURY_PASSPHRASE set to back up or restore.",
         false},
        {{true, true, 1, std::nullopt}, "1 file backed up", true},
        {{true, true, 0, std::nullopt}, "0 files backed up", true},
        {{true, true, 25, QStringLiteral("2026-03-20 10:00")},
         "25 files backed up · last backup 2026-03-20 10:00",
         true},
        {{true, true, 2, QString()}, "2 files backed up · last backup ", true},
        {{true, true, -1, std::nullopt}, "-1 files backed up", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.status.line(), QString::fromUtf8(c.line));
        EXPECT_EQ(c.status.canWork(), c.canWork);
    }
}

TEST(VaultRulesTest, VaultNamesAreOneFlatAsciiName)
{
    // Each character outside the accepted ASCII ones becomes one underscore, so " (" turns into
    // two. A composed é is one character and gives "r_sum_", while e with a combining accent keeps
    // its e and gives "re_sume_". The emoji takes two UTF-16 units but yields a single underscore.
    // A path ending in a slash has no last name, so "file" is used.
    const std::pair<QString, const char *> cases[] = {
        {QStringLiteral("/Users/me/Q3 report (final).pdf"), "Q3_report__final_.pdf"},
        {QStringLiteral("/tmp/r\u00e9sum\u00e9.txt"), "r_sum_.txt"},
        {QStringLiteral("/tmp/re\u0301sume\u0301.txt"), "re_sume_.txt"},
        {QStringLiteral("/tmp/\U0001F600.png"), "_.png"},
        {QStringLiteral("/tmp/a-b_c.tar.gz"), "a-b_c.tar.gz"},
        {QStringLiteral("/tmp/folder/"), "file"},
        {QStringLiteral("/"), "file"},
    };
    for (const auto &[path, name] : cases)
        EXPECT_EQ(VaultRules::vaultPath(QUrl::fromLocalFile(path)), QString::fromUtf8(name))
            << path.toStdString();

    EXPECT_TRUE(VaultRules::isLocalAbsolute(QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))));
    // A percent-encoded space is no obstacle to being a local file.
    EXPECT_TRUE(VaultRules::isLocalAbsolute(QUrl(QStringLiteral("file:///tmp/x%20y"))));
    EXPECT_FALSE(VaultRules::isLocalAbsolute(QUrl(QStringLiteral("https://example.com/a.txt"))));
    // Without a scheme this is only a relative reference and names no definite place on the disk.
    EXPECT_FALSE(VaultRules::isLocalAbsolute(QUrl(QStringLiteral("a.txt"))));
    EXPECT_FALSE(VaultRules::isLocalAbsolute(QUrl()));
}
