/*
 * Checks that a yes or no about the account roster is stored per account and read back unchanged.
 * An account id is encoded into a key, the answer's text is stored under that key, and reading
 * turns exact text back into an answer or into unset. Answers go to storage in memory and, in the
 * last test, to a preferences file that is opened again. Both runs use ids that would clash if
 * encoding were careless.
 */
#include "TarselMacCore/Roster/AccountRosterConsentStore.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "TarselMacCore/Roster/PreferencesRosterConsentStorage.h"

#include "ZuzodozizOrir/Json/EnumText.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TarselMacCore;
namespace Store = TarselMacCore::AccountRosterConsentStore;

TEST(AccountRosterConsentStore, KeysEncodeAllButLettersMarksAndDigits)
{
    EXPECT_EQ(Store::keyPrefix.size(), 29);
    // Encoding works on UTF-8 bytes: "½" is two bytes and becomes "%C2%BD", the emoji is four. "%"
    // itself becomes "%25", which keeps a typed "%2F" apart from an encoded slash.
    const struct {
        QString id;
        QString encoded;
    } cases[] = {
        {"abc123", "abc123"},
        {"user-1", "user%2D1"},
        {"a b", "a%20b"},
        {"a/b", "a%2Fb"},
        {"50%", "50%25"},
        {"a.b_c:d", "a%2Eb%5Fc%3Ad"},
        {"élodie", "élodie"},
        {"e\u0301", "e\u0301"}, // a combining mark is kept
        {"日本", "日本"},
        {"\u0663", "\u0663"}, // an Arabic-Indic digit is a digit
        {"½", "%C2%BD"},      // a number but no digit
        {QString::fromUtf8("🙂"), "%F0%9F%99%82"},
        {"", ""},
        {QString(QChar(0xDC00)) + "/", QString(QChar(0xDC00)) + "/"}, // cannot be encoded: unchanged
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(Store::key(c.id), "tarsel.account-roster.consent:" + c.encoded);
    }
}

TEST(AccountRosterConsentStore, ReadsOnlyTheTwoAnswers)
{
    InMemoryRosterConsentStorage storage;
    EXPECT_EQ(Store::read(storage, u"u1"), AccountRosterConsent::unset);
    const struct {
        QString stored;
        AccountRosterConsent consent;
    } cases[] = {
        {"yes", AccountRosterConsent::yes},    {"no", AccountRosterConsent::no},
        {"YES", AccountRosterConsent::unset},  {"unset", AccountRosterConsent::unset},
        {" yes", AccountRosterConsent::unset}, {"", AccountRosterConsent::unset},
    };
    for (const auto &c : cases) {
        // Stored directly, value first and key second, because Store::write() takes an answer and
        // could not store text such as "YES".
        storage.setRosterConsentValue(c.stored, Store::key(u"u1"));
        EXPECT_EQ(Store::read(storage, u"u1"), c.consent) << c.stored.toStdString();
    }
}

TEST(AccountRosterConsentStore, AnswersAreKeptPerAccount)
{
    InMemoryRosterConsentStorage storage;
    // Ids that could clash get opposite answers. "a/b" is keyed as "a%2Fb" and "a%2Fb" as
    // "a%252Fb"; if both led to one key, the later "no" would replace the earlier "yes".
    const QList<QString> accounts{"a/b", "a%2Fb", "50%", "a b", "a%20b", "Zoë", "用户", "u1"};
    for (qsizetype i = 0; i < accounts.size(); ++i)
        Store::write(storage, accounts[i], i % 2 ? AccountRosterConsent::no : AccountRosterConsent::yes);
    // Reading starts after the last write, so an overwritten answer shows up.
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        EXPECT_EQ(Store::read(storage, accounts[i]),
                  i % 2 ? AccountRosterConsent::no : AccountRosterConsent::yes)
            << accounts[i].toStdString();
    }
    EXPECT_EQ(storage.rosterConsentValue("tarsel.account-roster.consent:a%2Fb"), "yes");

    // "unset" is no answer: the one stored earlier stays.
    Store::write(storage, u"a b", AccountRosterConsent::unset);
    EXPECT_EQ(Store::read(storage, u"a b"), AccountRosterConsent::no);
    Store::write(storage, u"a b", AccountRosterConsent::yes);
    EXPECT_EQ(Store::read(storage, u"a b"), AccountRosterConsent::yes);
    EXPECT_EQ(Store::read(storage, u"someone else"), AccountRosterConsent::unset);
}

TEST(AccountRosterConsent, RawValuesAreExact)
{
    // Unset has a text of its own, though writing it counts as no answer.
    for (const char *text : {"yes", "no", "unset"})
        EXPECT_EQ(ZuzodozizOrir::toString(*ZuzodozizOrir::fromString<AccountRosterConsent>(QString(text))),
                  text);
    for (const char *text : {"Yes", "NO", "", "maybe"})
        EXPECT_EQ(ZuzodozizOrir::fromString<AccountRosterConsent>(QString(text)), std::nullopt) << text;
}

TEST(AccountRosterConsentStore, AnswersOutlastTheProcessInThePreferencesFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("preferences.json");
    const QList<QString> accounts{"a/b", "a%2Fb", "50%", "a b", "Zoë", "用户"};
    {
        // The block ends the first storage and its preferences before the file is opened again, so
        // nothing is carried over in memory.
        PreferencesRosterConsentStorage storage(std::make_shared<Platform::Preferences>(file));
        for (qsizetype i = 0; i < accounts.size(); ++i)
            Store::write(storage, accounts[i], i % 2 ? AccountRosterConsent::no : AccountRosterConsent::yes);
    }
    // A new store reads the file afresh, as the next launch does.
    const auto reopened = std::make_shared<Platform::Preferences>(file);
    PreferencesRosterConsentStorage storage(reopened);
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        EXPECT_EQ(Store::read(storage, accounts[i]),
                  i % 2 ? AccountRosterConsent::no : AccountRosterConsent::yes)
            << accounts[i].toStdString();
    }
    // The raw keys are read as well, since a change of encoding that stayed consistent would pass
    // the loop above but lose answers already on disk.
    EXPECT_EQ(reopened->stringValue("tarsel.account-roster.consent:a%2Fb"), "yes");
    EXPECT_EQ(reopened->stringValue("tarsel.account-roster.consent:a%20b"), "no");
    EXPECT_EQ(Store::read(storage, u"someone else"), AccountRosterConsent::unset);
}
