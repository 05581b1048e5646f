// The rule behind the "Connect Google Drive" step: sign-in method, Drive state, decision, texts, skips.
#include "ZuzodozizOrir/Drive/DriveConnectStep.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using Method = DriveSignInMethod;
using State = DriveStepState;
using Reason = DriveStepDecision::Reason;

namespace {

// Keeps the skip flags in memory in place of real settings, and counts the reads so a test can
// prove that the store did not ask at all.
class MemoryDefaults final : public DriveStepSkipDefaults {
public:
    std::optional<bool> boolValue(const QString &key) const override
    {
        // Counted before the lookup, so reads of missing keys count too. The counter is mutable
        // because this method is const.
        ++reads;
        // A missing key gives no value rather than false, so "not stored" stays distinct from a
        // stored false.
        return values.contains(key) ? std::optional(values.value(key)) : std::nullopt;
    }
    void setBool(const QString &key, bool value) override { values.insert(key, value); }
    void remove(const QString &key) override { values.remove(key); }

    QHash<QString, bool> values;
    mutable int reads = 0;
};

} // namespace

TEST(DriveConnectStep, SignInMethodFromProvidersAndFromTheListAccountsBody)
{
    // Google wins even when it is listed after Apple, since such an account does have a Drive
    // behind its sign-in.
    EXPECT_EQ(driveSignInMethodFrom({"apple", "google"}), Method::google);
    EXPECT_EQ(driveSignInMethodFrom({"apple"}), Method::apple);
    // Provider names are compared with their case. A name that is not recognised, or no name at
    // all, counts as email.
    EXPECT_EQ(driveSignInMethodFrom({"Google"}), Method::email);
    EXPECT_EQ(driveSignInMethodFrom({}), Method::email);

    // An empty list is a valid answer and means email, but an empty body is no answer and means
    // unknown. One entry without a text providerId spoils the whole list, even beside a good
    // google entry, so a half-understood body does not pass for a method.
    const QList<std::pair<QByteArray, Method>> bodies{
        {"[]", Method::email},
        {R"([{"providerId":"credential","accountId":"x"}])", Method::email},
        {R"([{"providerId":"apple"},{"providerId":"google"}])", Method::google},
        {R"({"providerId":"google"})", Method::unknown},
        {R"([{"providerId":"google"},{"id":"1"}])", Method::unknown},
        {R"([{"providerId":7}])", Method::unknown},
        {R"(["google"])", Method::unknown},
        {R"([{"providerId":"google"})", Method::unknown},
        {"", Method::unknown},
    };
    for (const auto &[body, expected] : bodies)
        EXPECT_EQ(DriveConnectStep::signInMethodFromListAccounts(body), expected) << body.toStdString();
}

TEST(DriveConnectStep, StateFromTheServersFlags)
{
    // Both flags must be present; one alone does not settle the state, whatever its value.
    EXPECT_EQ(driveStepStateFrom(true, std::nullopt), State::unknown);
    EXPECT_EQ(driveStepStateFrom(std::nullopt, false), State::unknown);
    // A true second flag means connected even though the first is false. The first flag matters
    // only when the second is false, where it separates notConnected from unavailable.
    EXPECT_EQ(driveStepStateFrom(false, true), State::connected);
    EXPECT_EQ(driveStepStateFrom(true, false), State::notConnected);
    EXPECT_EQ(driveStepStateFrom(false, false), State::unavailable);
}

TEST(DriveConnectStep, DecisionTable)
{
    // Pointers to the two factory functions, which keep the table below short.
    const auto hidden = DriveStepDecision::hidden;
    const auto show = DriveStepDecision::show;
    // Four methods, two skip values and four Drive states: all 32 combinations are checked. For
    // three of the states neither the method nor the skip changes the answer.
    for (const Method method : {Method::google, Method::apple, Method::email, Method::unknown}) {
        for (const bool skipped : {false, true}) {
            EXPECT_EQ(DriveConnectStep::decide(method, State::connected, skipped), hidden(Reason::connected));
            EXPECT_EQ(DriveConnectStep::decide(method, State::unavailable, skipped),
                      hidden(Reason::unavailable));
            EXPECT_EQ(DriveConnectStep::decide(method, State::unknown, skipped), hidden(Reason::unknown));
            // Apple is tested before the skip, so a skip has no effect there. For the other
            // methods, including unknown, a skip hides the step and otherwise it is shown as
            // skippable.
            const DriveStepDecision expected = method == Method::apple ? show(false)
                                               : skipped               ? hidden(Reason::skipped)
                                                                       : show(true);
            EXPECT_EQ(DriveConnectStep::decide(method, State::notConnected, skipped), expected)
                << int(method) << skipped;
        }
    }
    // Bots are locked only while the step is shown and cannot be skipped. A hidden step does not
    // lock them, even one hidden by a skip.
    EXPECT_TRUE(show(false).locksBots());
    EXPECT_FALSE(show(true).locksBots());
    EXPECT_FALSE(hidden(Reason::skipped).locksBots());
    EXPECT_TRUE(show(true).isShown() && show(false).isShown());
    EXPECT_FALSE(hidden(Reason::connected).isShown());
    // Equality looks at the skippable flag and at the reason, which the decision table above
    // relies on.
    EXPECT_NE(show(true), show(false));
    EXPECT_NE(hidden(Reason::connected), hidden(Reason::unknown));
}

TEST(DriveConnectStep, Texts)
{
    // The argument says whether the step can be skipped. Title and the line about where chats stay
    // are the same for both; only the body differs, and just the skippable one offers to connect
    // later.
    const DriveConnectStep::Copy skippable = DriveConnectStep::copy(true);
    const DriveConnectStep::Copy apple = DriveConnectStep::copy(false);
    EXPECT_EQ(skippable.title, "Connect Google Drive");
    EXPECT_EQ(apple.title, "Connect Google Drive");
    EXPECT_EQ(skippable.body,
              "Tarsel keeps your chats, memory and keys in your own Google Drive. Connect it now, "
              "or later in Settings.");
    EXPECT_EQ(apple.body,
              "You signed in with Apple, which has no Drive of its own. Connect a Google Drive to use "
              "your bots. Tarsel keeps your chats, memory and keys there.");
    EXPECT_EQ(skippable.stays, "Until Drive is connected, your chats stay on the Tarsel server.");
    EXPECT_EQ(apple.stays, skippable.stays);
}

TEST(DriveStepSkipStore, PerAccountFlagsUnderTheirKey)
{
    // The test keeps its own reference, so it can look at the stored keys and the read count
    // behind the store's back.
    auto defaults = std::make_shared<MemoryDefaults>();
    DriveStepSkipStore store(defaults);
    EXPECT_FALSE(store.isSkipped("u1"));
    store.rememberSkip("u1");
    // Compares the whole map: one skip writes one key, the prefix followed by the account id.
    EXPECT_EQ(defaults->values, (QHash<QString, bool>{{"tarsel.driveStepSkipped.u1", true}}));
    EXPECT_TRUE(store.isSkipped("u1"));
    EXPECT_FALSE(store.isSkipped("u2"));
    store.rememberSkip("u2");
    // Clearing "u1" must leave the flag of "u2" in place, as the next two checks show.
    store.clear("u1");
    EXPECT_FALSE(store.isSkipped("u1"));
    EXPECT_TRUE(store.isSkipped("u2"));

    // An empty account id is turned away before the settings are touched. The unchanged count
    // proves that nothing was read, and the last check that no key with an empty account part was
    // written.
    const int reads = defaults->reads;
    store.rememberSkip("");
    EXPECT_FALSE(store.isSkipped(""));
    EXPECT_EQ(defaults->reads, reads);
    EXPECT_FALSE(defaults->values.contains("tarsel.driveStepSkipped."));
}
