/*
 * Checks how an AccountChangePing is read from JSON and what its scope and id mean to callers.
 * Cases are made by editing one valid ping, and refusals are told apart by their text where the
 * ping has its own. The later tests cover which scopes concern the bot index, when a ping names a
 * bot file, and how the optional id counts in equality and hashing.
 */
#include "ZuzodozizOrir/Accounts/AccountChangePing.h"

#include "StrictRecordCases.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// The valid ping has scope "bot-index" and id "b1"; tests that say nothing about these two keys
// rely on that.
json ping(json patch = json::object(), std::initializer_list<const char *> remove = {})
{
    const json valid = {{"schemaVersion", "0.1"}, {"type", "change-ping"},
                        {"scope", "bot-index"},   {"id", "b1"},
                        {"fromDeviceId", "d1"},   {"at", "2026-01-02T03:04:05Z"}};
    return StrictRecordCases::edited(valid, patch, remove);
}

} // namespace

TEST(AccountChangePing, ReadsStrictly)
{
    // The extra key is ignored, so a ping with additional fields is still read.
    const AccountChangePing full = AccountChangePing::fromJson(ping({{"extra", true}}));
    EXPECT_EQ(full, (AccountChangePing{"bot-index", QString("b1"), "d1", "2026-01-02T03:04:05Z"}));
    EXPECT_TRUE(full.concernsBotIndex());
    // A missing id and a null id, checked next, both read as no id and neither is a refusal.
    EXPECT_EQ(AccountChangePing::fromJson(ping({}, {"id"})).id, std::nullopt);
    EXPECT_EQ(AccountChangePing::fromJson(ping({{"id", nullptr}})).id, std::nullopt);

    const struct {
        const char *name;
        json value;
        const char *description; // nullptr: any refusal of the JSON layer
    } refusals[] = {
        {"another schema version", ping({{"schemaVersion", "0.2"}}), "not a change-ping this build reads"},
        {"another type", ping({{"type", "ping"}}), "not a change-ping this build reads"},
        {"type in other case", ping({{"type", "Change-Ping"}}), "not a change-ping this build reads"},
        {"empty scope", ping({{"scope", ""}}), "empty required field"},
        {"empty device", ping({{"fromDeviceId", ""}}), "empty required field"},
        {"no schema version", ping({}, {"schemaVersion"}), nullptr},
        {"schema version as number", ping({{"schemaVersion", 0.1}}), nullptr},
        {"no scope", ping({}, {"scope"}), nullptr},
        {"no at", ping({}, {"at"}), nullptr},
        {"id as number", ping({{"id", 3}}), nullptr},
        {"not an object", json::array(), nullptr},
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.name);
        const auto error = StrictRecordCases::refusalOf<AccountChangePing>(c.value);
        // Without an error there is nothing to inspect, so the case is marked as failed and the
        // loop moves on.
        if (!error) {
            ADD_FAILURE() << "accepted";
            continue;
        }
        // A case without a text passes on any refusal, whatever its kind or wording.
        if (c.description) {
            EXPECT_EQ(error->kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error->description(), c.description);
        }
    }
}

TEST(AccountChangePing, ScopeAndHashing)
{
    // The scope is compared exactly. "Bot-Index" is read without complaint, as any text but an
    // empty one is, but it does not count as the bot index.
    EXPECT_FALSE(AccountChangePing::fromJson(ping({{"scope", "Bot-Index"}})).concernsBotIndex());
    EXPECT_FALSE(AccountChangePing::fromJson(ping({{"scope", "bots"}})).concernsBotIndex());
    const AccountChangePing a = AccountChangePing::fromJson(ping());
    // Differs from the first ping only in having no id, so the id alone must make the two unequal.
    const AccountChangePing b = AccountChangePing::fromJson(ping({}, {"id"}));
    EXPECT_NE(a, b);
    QSet<AccountChangePing> set{a, a, b};
    EXPECT_EQ(set.size(), 2);
}

// A file id needs the exact scope "bot" and an id that is not empty. A single space counts as an
// id; an empty id is read without a refusal but gives no file id.
TEST(AccountChangePing, BotFileIDOnlyForBotPingsWithAnId)
{
    const struct {
        json patch;
        std::initializer_list<const char *> remove;
        std::optional<QString> id;
    } cases[] = {
        {{{"scope", "bot"}, {"id", "a:b"}}, {}, QString("a:b")},
        {{{"scope", "bot"}, {"id", " "}}, {}, QString(" ")},
        {{{"scope", "bot"}, {"id", ""}}, {}, std::nullopt},
        {{{"scope", "bot"}, {"id", nullptr}}, {}, std::nullopt},
        {{{"scope", "bot"}}, {"id"}, std::nullopt},
        {{{"scope", "bot-index"}, {"id", "a"}}, {}, std::nullopt},
        {{{"scope", "Bot"}, {"id", "a"}}, {}, std::nullopt},
        {{{"scope", "bots"}, {"id", "a"}}, {}, std::nullopt},
    };
    for (const auto &c : cases) {
        // The cases have no names, so the patch itself marks which one failed.
        SCOPED_TRACE(c.patch.dump());
        EXPECT_EQ(AccountChangePing::fromJson(ping(c.patch, c.remove)).botFileID(), c.id);
    }
}
