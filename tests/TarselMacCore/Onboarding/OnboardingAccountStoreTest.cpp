// The welcome's record on this computer: the account scope that keys it (what is normalised and what is
// not), the completion flag and the stored name, and the name rule with its local and remote save.
#include "TarselMacCore/Onboarding/OnboardingName.h"

#include "Platform/Preferences.h"
#include "support/TaskRunner.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;

namespace {

// The session and cookie are the same in each account made here, so two accounts differ just by
// origin and user id. Passing std::nullopt gives an account without a user id, which is not the
// same input as an empty QString.
ZerezuvAccount account(const QString &origin, std::optional<QString> userID = QStringLiteral("u1"))
{
    return ZerezuvAccount{origin, QStringLiteral("session"), QStringLiteral("cookie"), std::move(userID)};
}

// The origin is normalised before it is hashed with the user id, so different spellings of one
// server share a record. The rule has two sides: spellings that must give the same scope, and near
// misses that must not.
TEST(OnboardingAccountStore, ScopeNormalisesOnlyTheOriginsEnds)
{
    const QString base = OnboardingAccountStore::scope(account(QStringLiteral("https://team.example")));
    // Independently computed: SHA-256 of "https://team.example\nu1", first 16 bytes.
    EXPECT_EQ(base, QString::fromLatin1(
                        QCryptographicHash::hash("https://team.example\nu1", QCryptographicHash::Sha256)
                            .left(16)
                            .toHex()));
    for (const char *same :
         {"HTTPS://Team.Example", "  https://team.example\t", "https://team.example/",
          "\t https://team.example// ", "/https://team.example", " /HTTPS://TEAM.EXAMPLE/ "})
        EXPECT_EQ(OnboardingAccountStore::scope(account(QString::fromUtf8(same))), base) << same;

    // Each of these must land in a scope of its own. The line feed case marks the limit of the
    // trimming: spaces and tabs go, a line feed does not.
    const struct {
        const char *what;
        ZerezuvAccount account;
    } different[] = {
        {"a trailing line feed is kept", account(QStringLiteral("https://team.example\n"))},
        {"a space inside stays", account(QStringLiteral("https://team .example"))},
        {"another user", account(QStringLiteral("https://team.example"), QStringLiteral("u2"))},
        {"no user", account(QStringLiteral("https://team.example"), std::nullopt)},
        {"another host", account(QStringLiteral("https://other.example"))},
    };
    // Sixteen bytes in hex make 32 digits. The pattern is anchored so that a longer text holding
    // 32 such digits does not pass.
    const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{32}")));
    for (const auto &c : different) {
        const QString scope = OnboardingAccountStore::scope(c.account);
        EXPECT_NE(scope, base) << c.what;
        EXPECT_TRUE(hex.match(scope).hasMatch()) << c.what << " " << scope.toStdString();
    }
    // No user id hashes as an empty one.
    EXPECT_EQ(OnboardingAccountStore::scope(account(QStringLiteral("https://team.example"), std::nullopt)),
              OnboardingAccountStore::scope(account(QStringLiteral("https://team.example"), QString())));
}

// A record written for one account is read back through another spelling of the same origin, and
// stays invisible to a second user on that origin.
TEST(OnboardingAccountStore, CompletionAndNameAreKeptPerScope)
{
    // The test keeps its own pointer to the preferences, so it can read the raw keys behind the
    // store.
    auto preferences = std::make_shared<Platform::Preferences>();
    OnboardingAccountStore store(preferences);
    const ZerezuvAccount first = account(QStringLiteral("https://team.example"));
    const ZerezuvAccount sameScope = account(QStringLiteral(" HTTPS://TEAM.EXAMPLE/"));
    const ZerezuvAccount other = account(QStringLiteral("https://team.example"), QStringLiteral("u2"));

    EXPECT_FALSE(store.isCompleted(first));
    EXPECT_EQ(store.name(first), std::nullopt);
    store.markCompleted(first);
    EXPECT_TRUE(store.isCompleted(sameScope));
    EXPECT_FALSE(store.isCompleted(other));
    // The full key is spelled out because saved records are found by it: with another prefix, a
    // welcome already completed would read as not completed.
    EXPECT_EQ(preferences->boolValue(QStringLiteral("com.tarsel.TarselMac.onboarding.v1.completed.") +
                                     OnboardingAccountStore::scope(first)),
              true);

    // The store keeps the text as given, spaces included. Trimming belongs to OnboardingName,
    // which runs before the store is written.
    store.saveName(QStringLiteral(" Sam "), first);
    EXPECT_EQ(store.name(sameScope), QStringLiteral(" Sam "));
    EXPECT_EQ(preferences->stringValue(QStringLiteral("com.tarsel.TarselMac.onboarding.v1.name.") +
                                       OnboardingAccountStore::scope(first)),
              QStringLiteral(" Sam "));
    EXPECT_EQ(store.name(other), std::nullopt);
    // Saving an empty name clears the entry: it reads back as no name, not as an empty one.
    store.saveName(QString(), first);
    EXPECT_EQ(store.name(first), std::nullopt);
    // Completion is never taken back by the store.
    EXPECT_TRUE(store.isCompleted(first));
}

// The QString fill constructor repeats a single UTF-16 unit, and the pieces used here have
// several.
QString repeated(const QString &piece, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST(OnboardingName, TheRuleCountsUserPerceivedCharacters)
{
    using Kind = OnboardingNameError::Kind;
    // The samples separate characters from UTF-16 units. The family is three surrogate pairs and
    // two joiners, 8 units, so 60 of them are 480 units and still a valid name. The accented
    // letter has 2 units and the flag 4.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character
    const QString accented = QStringLiteral("e\u0301");
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    const struct {
        const char *what;
        QString text;
        std::optional<QString> valid;
        std::optional<Kind> error;
    } cases[] = {
        {"plain", QStringLiteral("Sam"), QStringLiteral("Sam"), std::nullopt},
        {"trimmed of spaces and line breaks", QStringLiteral(" \n\tSam Lee\r\n "), QStringLiteral("Sam Lee"),
         std::nullopt},
        {"empty", QString(), std::nullopt, Kind::empty},
        {"blank", QStringLiteral(" \n\u2028\u3000"), std::nullopt, Kind::empty},
        {"60 emoji families", repeated(family, 60), repeated(family, 60), std::nullopt},
        {"61 emoji families", repeated(family, 61), std::nullopt, Kind::tooLong},
        {"60 accented letters", repeated(accented, 60), repeated(accented, 60), std::nullopt},
        {"61 accented letters", repeated(accented, 61), std::nullopt, Kind::tooLong},
        {"60 flags", repeated(flag, 60), repeated(flag, 60), std::nullopt},
        {"60 letters and spaces around", QStringLiteral("  ") + QString(60, u'a') + QStringLiteral("  "),
         QString(60, u'a'), std::nullopt},
        {"61 letters", QString(61, u'a'), std::nullopt, Kind::tooLong},
        {"a lone high surrogate", u"a"_qs + QChar(0xD800) + u"b"_qs, std::nullopt, Kind::brokenText},
        {"a lone low surrogate at the end", QStringView(u"Sam\xDC00").toString(), std::nullopt,
         Kind::brokenText},
        {"surrogates the wrong way round", QStringView(u"\xDE00\xD83D").toString(), std::nullopt,
         Kind::brokenText},
        {"a surrogate pair", QStringView(u"Sam \xD83D\xDE00").toString(),
         QStringView(u"Sam \xD83D\xDE00").toString(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A wrong outcome fails on either path. A name returned where an error was due differs
        // from the empty `valid`, and an error thrown where a name was due differs from the empty
        // `error`.
        try {
            const QString name = OnboardingName::validated(c.text);
            EXPECT_EQ(std::optional(name), c.valid);
            EXPECT_EQ(c.error, std::nullopt);
        } catch (const OnboardingNameError &error) {
            EXPECT_EQ(std::optional(error.kind()), c.error);
        }
    }
    EXPECT_EQ(OnboardingNameError(Kind::empty).description(), "Type a name first.");
    EXPECT_EQ(OnboardingNameError(Kind::tooLong).description(), "Keep the name under 60 characters.");
    EXPECT_EQ(OnboardingNameError(Kind::brokenText).description(),
              "The text holds a character that is not valid Unicode. Remove it and try again.");
}

// The name is taken by value because a coroutine keeps its parameters in its own frame, where a
// reference could outlive the caller's string.
QCoro::Task<void> remoteSucceeds(QStringList *calls, QString name)
{
    calls->append(name);
    co_return;
}

QCoro::Task<void> remoteFails(QStringList *calls, QString name)
{
    calls->append(name);
    throw std::runtime_error("offline");
    // Never reached, but a co_ keyword makes the function a coroutine. The exception is then held
    // in the task and surfaces when it is awaited, not at the call.
    co_return;
}

TEST(OnboardingName, SaveStoresHereThenOnTheAccount)
{
    OnboardingAccountStore store(std::make_shared<Platform::Preferences>());
    const ZerezuvAccount sam = account(QStringLiteral("https://team.example"));
    QStringList calls;

    const OnboardingName::SaveResult onAccount =
        runTask(OnboardingName::save(QStringLiteral("  Sam \n"), sam, store,
                                     [&calls](QString name) { return remoteSucceeds(&calls, name); }));
    EXPECT_EQ(onAccount, (OnboardingName::SaveResult{"Sam", OnboardingName::Saved::account}));
    EXPECT_EQ(calls, QStringList{"Sam"});
    EXPECT_EQ(store.name(sam), QStringLiteral("Sam"));

    // The account refuses, yet the name is kept locally and no exception leaves save(). The result
    // tells the caller how far the name got.
    const OnboardingName::SaveResult here = runTask(OnboardingName::save(
        QStringLiteral("Alex"), sam, store, [&calls](QString name) { return remoteFails(&calls, name); }));
    EXPECT_EQ(here, (OnboardingName::SaveResult{"Alex", OnboardingName::Saved::thisComputer}));
    EXPECT_EQ(store.name(sam), QStringLiteral("Alex"));

    // Emptied so that the check after the loop sees calls made for the invalid names alone.
    calls.clear();
    for (const QString &invalid :
         {QStringLiteral("  "), QString(61, u'x'), QString(u"a"_qs + QChar(0xD800) + u"b"_qs)}) {
        EXPECT_THROW(
            runTask(OnboardingName::save(invalid, sam, store,
                                         [&calls](QString name) { return remoteSucceeds(&calls, name); })),
            OnboardingNameError);
    }
    EXPECT_TRUE(calls.isEmpty());
    // Validation comes before both writes, so a refused name leaves the earlier one in place.
    EXPECT_EQ(store.name(sam), QStringLiteral("Alex"));
}

} // namespace
