/*
 * Checks how an AccountBot is read from JSON, written back, compared and hashed. Nearly every case
 * starts from one valid record with some keys changed or taken out, so a failure points to that
 * change. Refusals fall into two groups: those with AccountBot's own text and path, and those of
 * the JSON layer, told apart by the error kind. Writing is checked against exact JSON and by
 * reading the result back.
 */
#include "ZuzodozizOrir/Accounts/AccountBot.h"

#include "StrictRecordCases.h"

#include <QSet>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Gives a full valid record, with the keys in patch set and those in remove taken out. A caller
// that passes {} for patch hands over a null json, not an empty object.
json record(json patch = json::object(), std::initializer_list<const char *> remove = {})
{
    const json valid = {{"schemaVersion", "0.1"}, {"type", "bot-index-record"},
                        {"botId", "b-1"},         {"name", "Ada"},
                        {"avatar", "🦊"},       {"model", {{"provider", "claude"}, {"id", "opus"}}},
                        {"needsComputer", true},  {"updatedAt", "2026-01-02T03:04:05.000Z"},
                        {"deleted", false}};
    return StrictRecordCases::edited(valid, patch, remove);
}

} // namespace

TEST(AccountBot, ReadsFullAndMinimalRecords)
{
    // The extra key is ignored and does not make the record refused.
    EXPECT_EQ(
        AccountBot::fromJson(record({{"unknownKey", 1}})),
        (AccountBot{
            "b-1", "Ada", QString("🦊"), {"claude", "opus"}, true, "2026-01-02T03:04:05.000Z", false}));

    const struct {
        const char *name;
        json value;
    } minimal[] = {
        {"keys missing", record({}, {"avatar", "needsComputer"})},
        {"keys null", record({{"avatar", nullptr}, {"needsComputer", nullptr}})},
    };
    // A missing key and a null one must both read as no value, for the text field as well as for
    // the flag.
    for (const auto &c : minimal) {
        SCOPED_TRACE(c.name);
        const AccountBot bot = AccountBot::fromJson(c.value);
        EXPECT_EQ(bot.avatar, std::nullopt);
        EXPECT_EQ(bot.needsComputer, std::nullopt);
    }

    // Only empty text is empty: a single space is a name.
    EXPECT_EQ(AccountBot::fromJson(record({{"name", " "}, {"avatar", " "}})).name, " ");
    // A record marked deleted is still read like the others; the flag is handed on to the caller.
    EXPECT_TRUE(AccountBot::fromJson(record({{"deleted", true}})).deleted);
}

TEST(AccountBot, RefusesWithItsOwnTexts)
{
    // Used for a wrong version and a wrong type alike, and both report the path "type".
    const QString notOurs = "not a bot-index-record this build reads";
    // Shared by all the required texts. The path is "botId" whichever field was empty, so an empty
    // provider is reported there too.
    const QString empty = "empty required field";
    const struct {
        const char *name;
        json value;
        QString description; // empty: a refusal of the JSON layer (missing key, wrong type)
        QString path;
    } refusals[] = {
        {"another schema version", record({{"schemaVersion", "0.2"}}), notOurs, "type"},
        {"another type", record({{"type", "bot-index"}}), notOurs, "type"},
        // The version is judged before any other field is read.
        {"another version and no id", record({{"schemaVersion", "1"}}, {"botId", "deleted"}), notOurs,
         "type"},
        {"empty id", record({{"botId", ""}}), empty, "botId"},
        {"empty name", record({{"name", ""}}), empty, "botId"},
        {"empty avatar", record({{"avatar", ""}}), empty, "botId"},
        {"empty provider", record({{"model", {{"provider", ""}, {"id", "opus"}}}}), empty, "botId"},
        {"empty model id", record({{"model", {{"provider", "p"}, {"id", ""}}}}), empty, "botId"},
        {"empty updatedAt", record({{"updatedAt", ""}}), empty, "botId"},
        {"no schema version", record({}, {"schemaVersion"}), {}, {}},
        {"type not text", record({{"type", 1}}), {}, {}},
        {"no deleted", record({}, {"deleted"}), {}, {}},
        {"deleted null", record({{"deleted", nullptr}}), {}, {}},
        {"deleted as number", record({{"deleted", 0}}), {}, {}},
        {"model without id", record({{"model", {{"provider", "p"}}}}), {}, {}},
        {"model not an object", record({{"model", "p/m"}}), {}, {}},
        {"needsComputer as text", record({{"needsComputer", "yes"}}), {}, {}},
        {"avatar as number", record({{"avatar", 3}}), {}, {}},
        {"no updatedAt", record({}, {"updatedAt"}), {}, {}},
        {"not an object", json::array(), {}, {}},
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.name);
        const auto error = StrictRecordCases::refusalOf<AccountBot>(c.value);
        // No error means the record was accepted. The loop goes on to the next case, as there is
        // nothing to dereference below.
        if (!error) {
            ADD_FAILURE() << "accepted";
            continue;
        }
        if (!c.description.isEmpty()) {
            EXPECT_EQ(error->kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error->description(), c.description);
            EXPECT_EQ(error->path(), c.path);
        } else {
            // Only the kind is checked here, so the wording of the JSON layer can change without
            // breaking the test.
            EXPECT_NE(error->kind(), DecodingError::Kind::dataCorrupted);
        }
    }
}

TEST(AccountBot, WritesExactlyItsKeys)
{
    const json full = record();
    // The full record has every optional key set, so reading and writing it must give back the
    // same JSON, key for key.
    EXPECT_EQ(AccountBot::fromJson(full).toJson(), full);

    // Both optional fields are empty here. They must be left out of the written JSON, not written
    // as null, while deleted is written as usual.
    const AccountBot bare{"b", "n", std::nullopt, {"unknown", "default"}, std::nullopt, "t", true};
    const json written = bare.toJson();
    EXPECT_EQ(written, (json{{"schemaVersion", "0.1"},
                             {"type", "bot-index-record"},
                             {"botId", "b"},
                             {"name", "n"},
                             {"model", {{"provider", "unknown"}, {"id", "default"}}},
                             {"updatedAt", "t"},
                             {"deleted", true}}));
    EXPECT_EQ(AccountBot::fromJson(written), bare);
}

TEST(AccountBot, EqualityAndHashingCoverEveryField)
{
    const AccountBot base = AccountBot::fromJson(record());
    QList<AccountBot> variants;
    // Each patch changes one key of the base record. needsComputer appears twice because false and
    // no value must differ from true, and from each other.
    for (const json &patch :
         {json{{"botId", "b-2"}}, json{{"name", "Bea"}}, json{{"avatar", nullptr}},
          json{{"model", {{"provider", "claude"}, {"id", "haiku"}}}}, json{{"needsComputer", false}},
          json{{"needsComputer", nullptr}}, json{{"updatedAt", "later"}}, json{{"deleted", true}}})
        variants.append(AccountBot::fromJson(record(patch)));
    // The base goes in twice to show that equal values hash alike and collapse into one entry.
    QSet<AccountBot> set{base, base};
    for (const AccountBot &variant : variants) {
        EXPECT_NE(variant, base);
        set.insert(variant);
    }
    // Eight variants and one base make 9. A smaller number would mean that two of the variants
    // compare equal.
    EXPECT_EQ(set.size(), variants.size() + 1);
}
