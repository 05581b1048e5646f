/*
 * Checks how HTTP answers of the roster service become results: a status and body into a list of
 * bots or a reason why there is none, and the status of a write into done or not done. Bodies are
 * built from one good record by replacing text in it.
 */
#include "ZuzodozizOrir/Accounts/AccountRosterResponse.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// The replacements below look for "b1", "bot-index-record" and "Ada" in this text, so changing it
// can turn a bad record into a good one.
const QByteArray goodRecord = R"({"schemaVersion":"0.1","type":"bot-index-record","botId":"b1","name":"Ada",)"
                              R"("model":{"provider":"p","id":"m"},"updatedAt":"t","deleted":false})";

QByteArray rosterOf(const QByteArray &elements)
{
    // The extra key next to "bots" must not matter.
    return R"({"other":1,"bots":[)" + elements + "]}";
}

} // namespace

TEST(AccountRosterResponse, MapsStatusAndBody)
{
    const AccountBot b1{"b1", "Ada", std::nullopt, {"p", "m"}, std::nullopt, "t", false};
    QByteArray second = goodRecord;
    second.replace("b1", "b2");
    AccountBot b2 = b1;
    b2.botId = "b2";
    // The replacement is done on a copy, since it edits the array in place.
    const QByteArray badType = QByteArray(goodRecord).replace("bot-index-record", "bot-index");
    const QByteArray emptyName = QByteArray(goodRecord).replace("\"Ada\"", "\"\"");

    const struct {
        const char *name;
        int status;
        QByteArray body;
        AccountRosterReadResult result;
    } cases[] = {
        {"bad records dropped, order kept", 200,
         rosterOf(goodRecord + ",7,null,{}," + badType + "," + emptyName + "," + second), QList{b1, b2}},
        {"empty list", 200, rosterOf(""), QList<AccountBot>{}},
        {"no bots key", 200, R"({"records":[]})", AccountRosterUnavailable::failed},
        {"bots null", 200, R"({"bots":null})", AccountRosterUnavailable::failed},
        {"bots an object", 200, R"({"bots":{}})", AccountRosterUnavailable::failed},
        {"not JSON", 200, "<html>", AccountRosterUnavailable::failed},
        {"201 with a list", 201, rosterOf(goodRecord), AccountRosterUnavailable::failed},
        {"401", 401, rosterOf(goodRecord), AccountRosterUnavailable::signedOut},
        {"403", 403, "", AccountRosterUnavailable::signedOut},
        {"404", 404, "", AccountRosterUnavailable::notSupported},
        {"405", 405, "", AccountRosterUnavailable::notSupported},
        {"302", 302, "", AccountRosterUnavailable::failed},
        {"500", 500, rosterOf(goodRecord), AccountRosterUnavailable::failed},
    };
    // Seven elements in the first case give two bots: one bad record does not spoil the list. The
    // status comes first, so a 401 with a good list is still signed out, and a 201 fails.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountRosterResponse::parse(c.status, c.body), c.result);
    }
}

TEST(AccountRosterWriteResponse, DeleteCountsAMissingRecordAsDone)
{
    const struct {
        int status;
        bool put;
        bool deleted;
    } cases[] = {
        {199, false, false}, {200, true, true},   {201, true, true},  {204, true, true},
        {299, true, true},   {300, false, false}, {404, false, true}, {409, false, false},
        {410, false, false}, {500, false, false},
    };
    // Success is 200 to 299, with 199 and 300 just outside. Only 404 differs between the two: a
    // delete takes it as done, while 410 fails both.
    for (const auto &c : cases) {
        EXPECT_EQ(AccountRosterWriteResponse::putSucceeded(c.status), c.put) << c.status;
        EXPECT_EQ(AccountRosterWriteResponse::deleteSucceeded(c.status), c.deleted) << c.status;
    }
}
