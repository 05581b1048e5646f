// The call and calendar routes over pinned HTTPS: local refusals send nothing, every request carries the
// call capability and no cache, the computer's records come back unchanged.
#include "CompanionTestServer.h"

#include "ZuzodozizOrir/CompanionClient/CompanionCalls.h"

#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using namespace CompanionTest;
using JsonValue = nlohmann::json;
using TestSupport::runTask;

namespace {

const QString kCall = QStringLiteral("6f1c2a52-3d4e-4b6f-8a9b-0c1d2e3f4a5b");
const QString kRequest = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c9d-0e1f2a3b4c5d");
// 64 lower-case hexadecimal characters. The letters matter: upper-casing must change the value for
// the refusal test to mean something, and the same holds for the calendar token below.
const QString kCapability = QString(32, u'a') + QString(32, u'0');
const QString kCalendar = QString(64, u'f');

// Builds the record the computer sends for a call. Passing another id makes the computer answer
// about a call that wasn't asked for.
JsonValue callRecord(const QString &id = kCall)
{
    return {{"id", id.toStdString()}, {"botId", "bot-1"}, {"threadId", "t_1"},
            {"state", "connected"},   {"revision", 2},    {"expiresAt", 1765800000000.0}};
}

// Wraps the record under "call", the shape the client requires; the reply test shows that the bare
// record is refused.
QByteArray envelope(const QString &id = kCall)
{
    return QByteArray::fromStdString(JsonValue{{"call", callRecord(id)}}.dump());
}

// bodies() runs parallel to requests(), so one index picks the head and the body of the same
// request. An empty body, as a GET leaves, would make parse throw, so check for a body first.
JsonValue bodyOf(const Computer &computer, qsizetype index)
{
    return JsonValue::parse(computer.bodies()[index].toStdString());
}

TEST(CompanionCalls, RoutesBodiesAndHeaders)
{
    Computer computer;
    // Any path without a route of its own gets the call envelope, so routes are needed just for
    // the two calls whose replies have another shape.
    computer.fallback(json(200, envelope()));
    const CompanionClient client = computer.client();
    const QString path = QStringLiteral("/api/bots/bot-1/calls/") + kCall;
    computer.route(path.toUtf8() + "/calendar-enrollment-cancel", json(200, R"({"ok":true})"));
    computer.route(
        path.toUtf8() + "/prepare-calendar",
        json(200, R"({"draft":"09:00 Standup","date":"2026-12-15","timeZone":"UTC","calendarId":"c"})"));

    // The slash and the space are allowed in a thread id because it travels in the JSON body. Bot
    // and call ids become path segments and are held to tighter rules, as the refusal test shows.
    const ForegroundCallRecord begun =
        runTask(CompanionCalls::beginCallIn(client, "bot-1", "thread/with slash", kRequest, kCapability));
    EXPECT_EQ(begun, ForegroundCallRecord::fromJson(callRecord()));
    runTask(CompanionCalls::readCallIn(client, "bot-1", kCall, kCapability));
    runTask(CompanionCalls::acceptCallIn(client, "bot-1", kCall, kCapability));
    // The surrounding blanks and the newline are trimmed before sending; the expected body holds
    // just "hello there".
    runTask(
        CompanionCalls::sendCallMessageIn(client, "bot-1", kCall, kRequest, "  hello there\n", kCapability));
    runTask(CompanionCalls::endCallIn(client, "bot-1", kCall, kCapability));
    runTask(CompanionCalls::cancelCalendarEnrollmentIn(client, "bot-1", kCall, kCapability, kRequest));
    // The braces fill date, time zone, start of work, end of work and commitments, in that order.
    // The empty commitments still go out as an empty array instead of being left out.
    const CallCalendarPlanDraft draft = runTask(CompanionCalls::prepareCallCalendarPlanIn(
        client, "bot-1", kCall, kCapability, kCalendar, {"2026-12-15", "UTC", "09:00", "17:00", {}}));
    EXPECT_EQ(draft.draft, "09:00 Standup");

    // One row for each call above, in the order they were made. A missing body means that nothing
    // is sent, which differs from accept and end: those post an empty JSON object.
    const struct {
        const char *line;
        std::optional<JsonValue> body;
    } expected[] = {
        {"POST /api/bots/bot-1/calls HTTP/1.1",
         JsonValue{{"requestId", kRequest.toStdString()}, {"threadId", "thread/with slash"}}},
        {"GET /api/bots/bot-1/calls/6f1c2a52-3d4e-4b6f-8a9b-0c1d2e3f4a5b HTTP/1.1", std::nullopt},
        {"POST /api/bots/bot-1/calls/6f1c2a52-3d4e-4b6f-8a9b-0c1d2e3f4a5b/accept HTTP/1.1",
         JsonValue::object()},
        {"POST /api/bots/bot-1/calls/6f1c2a52-3d4e-4b6f-8a9b-0c1d2e3f4a5b/messages HTTP/1.1",
         JsonValue{{"requestId", kRequest.toStdString()}, {"text", "hello there"}}},
        {"POST /api/bots/bot-1/calls/6f1c2a52-3d4e-4b6f-8a9b-0c1d2e3f4a5b/end HTTP/1.1", JsonValue::object()},
        {"POST /api/bots/bot-1/calls/6f1c2a52-3d4e-4b6f-8a9b-0c1d2e3f4a5b/calendar-enrollment-cancel "
         "HTTP/1.1",
         JsonValue{{"enrollmentId", kRequest.toStdString()}}},
        {"POST /api/bots/bot-1/calls/6f1c2a52-3d4e-4b6f-8a9b-0c1d2e3f4a5b/prepare-calendar HTTP/1.1",
         JsonValue{{"date", "2026-12-15"},
                   {"timeZone", "UTC"},
                   {"workStart", "09:00"},
                   {"workEnd", "17:00"},
                   {"commitments", JsonValue::array()}}},
    };
    // Must stop the test on a mismatch, because the loop uses the request's index to read the
    // table.
    ASSERT_EQ(computer.requests().size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < computer.requests().size(); ++i) {
        const QByteArray head = computer.requests()[i];
        SCOPED_TRACE(expected[i].line);
        EXPECT_EQ(requestLine(head), expected[i].line);
        EXPECT_EQ(headerOf(head, "X-Tarsel-Call-Token"), kCapability.toUtf8());
        EXPECT_EQ(headerOf(head, "Cache-Control"), "no-cache, no-store");
        EXPECT_EQ(headerOf(head, "Authorization"), "Bearer zuv_device_token");
        // The calendar token belongs to the plan request alone. On the others the header must be
        // absent, and an empty value would not do, since the comparison is with nullopt.
        const bool plan = requestLine(head).contains("prepare-calendar");
        EXPECT_EQ(headerOf(head, "X-Tarsel-Calendar-Token"),
                  plan ? std::optional<QByteArray>(kCalendar.toUtf8()) : std::nullopt);
        if (expected[i].body) {
            EXPECT_EQ(headerOf(head, "Content-Type"), "application/json");
            EXPECT_EQ(bodyOf(computer, i), *expected[i].body);
        } else {
            EXPECT_FALSE(headerOf(head, "Content-Type"));
            EXPECT_TRUE(computer.bodies()[i].isEmpty());
        }
    }
}

// Each bad argument must surface as badURL from the task, and the server's request list must still
// be empty after all of them. The last part then sends two calls that sit just inside the rules,
// so the checks can't pass by refusing everything.
TEST(CompanionCalls, LocalRefusalsSendNothing)
{
    Computer computer;
    // A good answer stands ready, so a call that isn't refused locally would succeed instead of
    // failing for some other reason.
    computer.fallback(json(200, envelope()));
    const CompanionClient client = computer.client();
    QString upperCapability = kCapability.toUpper();
    // A character beyond U+FFFF takes two UTF-16 units in a QString, which shows that the message
    // limit counts units and not characters.
    const QString astral = QString::fromUcs4(U"\U0001F600");
    // Rows hold functions, not tasks, so each call starts only when the loop reaches its row and a
    // failure can be tied to its name.
    const struct {
        const char *name;
        std::function<QCoro::Task<ForegroundCallRecord>()> call;
    } rows[] = {
        {"upper-case capability",
         [&] { return CompanionCalls::readCallIn(client, "bot-1", kCall, upperCapability); }},
        {"63-byte capability",
         [&] { return CompanionCalls::readCallIn(client, "bot-1", kCall, kCapability.left(63)); }},
        {"65-byte capability",
         [&] { return CompanionCalls::readCallIn(client, "bot-1", kCall, kCapability + 'a'); }},
        {"bot id with a full stop",
         [&] { return CompanionCalls::readCallIn(client, "bot.1", kCall, kCapability); }},
        {"bot id with a slash",
         [&] { return CompanionCalls::readCallIn(client, "a/../b", kCall, kCapability); }},
        {"bot id with a space",
         [&] { return CompanionCalls::readCallIn(client, "bot 1", kCall, kCapability); }},
        {"bot id with a letter outside ASCII",
         [&] { return CompanionCalls::readCallIn(client, QStringLiteral("b\u00F6t"), kCall, kCapability); }},
        {"empty bot id", [&] { return CompanionCalls::readCallIn(client, "", kCall, kCapability); }},
        {"call id not a UUID",
         [&] { return CompanionCalls::readCallIn(client, "bot-1", "call-1", kCapability); }},
        {"call id in braces",
         [&] { return CompanionCalls::readCallIn(client, "bot-1", u'{' + kCall + u'}', kCapability); }},
        {"empty thread id",
         [&] { return CompanionCalls::beginCallIn(client, "bot-1", "", kRequest, kCapability); }},
        {"request id not a UUID",
         [&] { return CompanionCalls::beginCallIn(client, "bot-1", "t_1", "r-1", kCapability); }},
        {"blank message",
         [&] {
             // Nothing is left after trimming, so blanks alone count as an empty message.
             return CompanionCalls::sendCallMessageIn(client, "bot-1", kCall, kRequest, " \n\t ",
                                                      kCapability);
         }},
        {"8,001 units after trimming",
         [&] {
             // 7,999 letters plus two units for the emoji make 8,001, one over the limit. Counted
             // by characters it would be 8,000 and would pass.
             return CompanionCalls::sendCallMessageIn(client, "bot-1", kCall, kRequest,
                                                      QString(7999, 'a') + astral, kCapability);
         }},
    };
    for (const auto &row : rows)
        EXPECT_EQ(errorOf(row.call()).kind(), APIError::Kind::badURL) << row.name;
    // The rows above must yield a ForegroundCallRecord, so calls with other results are checked
    // one by one. The upper-case calendar token and the enrollment id that isn't a UUID end in the
    // same badURL.
    EXPECT_EQ(errorOf(CompanionCalls::prepareCallCalendarPlanIn(client, "bot-1", kCall, kCapability,
                                                                kCalendar.toUpper(), {}))
                  .kind(),
              APIError::Kind::badURL);
    EXPECT_EQ(errorOf(CompanionCalls::cancelCalendarEnrollmentIn(client, "bot-1", kCall, kCapability, "e-1"))
                  .kind(),
              APIError::Kind::badURL);
    EXPECT_TRUE(computer.requests().isEmpty());

    // The upper-case UUID goes in the path as given, and 8,000 units after trimming go.
    runTask(CompanionCalls::readCallIn(client, "Bot_1-x", kCall.toUpper(), kCapability));
    // 7,998 letters plus two units make exactly 8,000. The two trailing blanks must be trimmed
    // before counting, or the total of 8,002 would be refused.
    runTask(CompanionCalls::sendCallMessageIn(client, "bot-1", kCall, kRequest,
                                              QString(7998, 'a') + astral + "  ", kCapability));
    ASSERT_EQ(computer.requests().size(), 2);
    EXPECT_EQ(target(computer.requests()[0]), "/api/bots/Bot_1-x/calls/" + kCall.toUpper().toUtf8());
    // The size is taken after going back to QString, because in UTF-8 the emoji is four bytes long
    // and the same text would measure 8,002.
    EXPECT_EQ(QString::fromStdString(bodyOf(computer, 1)["text"].get<std::string>()).size(), 8000);
}

TEST(CompanionCalls, RepliesAreDecodedStrictlyAndHandedOnUnchanged)
{
    Computer computer;
    const CompanionClient client = computer.client();
    const QString otherCall = QStringLiteral("11111111-2222-4333-8444-555555555555");
    const QByteArray path = "/api/bots/bot-1/calls/" + kCall.toUtf8();

    // This test keeps one server and changes its answers as it goes: routing a path again replaces
    // the reply set before, so each route call must come before the request it is meant for.
    computer.route(path, json(200, envelope(otherCall)));
    EXPECT_EQ(runTask(CompanionCalls::readCallIn(client, "bot-1", kCall, kCapability)).id, otherCall)
        << "judging the id is the coordinator's work";

    // Each field is right but the "call" wrapper is gone, which is enough to make the reply
    // unreadable.
    computer.route(path, json(200, QByteArray::fromStdString(callRecord().dump())));
    const APIError bare = errorOf(CompanionCalls::readCallIn(client, "bot-1", kCall, kCapability));
    EXPECT_EQ(bare.transportText(), "The computer sent something this app couldn't read.");

    // Only the boolean true confirms a cancellation. A false is well formed and gets its own
    // sentence, while a missing value or the string "true" counts as an unreadable reply.
    const struct {
        const char *reply;
        std::optional<QString> failure;
    } cancels[] = {
        {R"({"ok":true})", std::nullopt},
        {R"({"ok":false})", QStringLiteral("Calendar cancellation was not confirmed.")},
        {R"({})", QStringLiteral("The computer sent something this app couldn't read.")},
        {R"({"ok":"true"})", QStringLiteral("The computer sent something this app couldn't read.")}};
    for (const auto &row : cancels) {
        computer.route(path + "/calendar-enrollment-cancel", json(200, row.reply));
        // Just one of the two branches below runs, so the task is moved from and awaited once.
        auto task = CompanionCalls::cancelCalendarEnrollmentIn(client, "bot-1", kCall, kCapability, kRequest);
        if (row.failure)
            EXPECT_EQ(errorOf(std::move(task)).transportText(), *row.failure) << row.reply;
        else
            EXPECT_NO_THROW(runTask(std::move(task))) << row.reply;
    }

    // Both enrollment routes answer with this same receipt, so the replies can't tell the two
    // calls apart; the request bodies checked afterwards do.
    const JsonValue receipt = {{"enrollment",
                                {{"id", kRequest.toStdString()},
                                 {"code", "ABCD1234"},
                                 {"state", "waiting"},
                                 {"expiresAt", 1765800000000},
                                 {"botId", "bot-1"},
                                 {"threadId", "t_1"},
                                 {"callId", kCall.toStdString()}}}};
    computer.route(path + "/calendar-enrollment", json(200, QByteArray::fromStdString(receipt.dump())));
    computer.route(path + "/calendar-enrollment-status",
                   json(200, QByteArray::fromStdString(receipt.dump())));
    EXPECT_EQ(
        runTask(CompanionCalls::beginCalendarEnrollmentIn(client, "bot-1", kCall, kCapability, kRequest)),
        CallCalendarEnrollmentReceipt::fromJson(receipt));
    EXPECT_EQ(
        runTask(CompanionCalls::checkCalendarEnrollmentIn(client, "bot-1", kCall, kCapability, kRequest))
            .enrollment.code,
        QString("ABCD1234"));
    // Earlier calls in this test left bodies too, so these are counted from the end. The second
    // last is from beginning the enrollment, which sends the UUID as requestId; the last is from
    // the status check, which sends the same UUID as enrollmentId.
    EXPECT_EQ(bodyOf(computer, computer.bodies().size() - 2),
              (JsonValue{{"requestId", kRequest.toStdString()}}));
    EXPECT_EQ(bodyOf(computer, computer.bodies().size() - 1),
              (JsonValue{{"enrollmentId", kRequest.toStdString()}}));

    // With an error status, the sentence the computer sent in "error" reaches the user word for
    // word, and the status stays readable as the code.
    computer.route(path, json(404, R"({"error":"That call has ended."})"));
    const APIError gone = errorOf(CompanionCalls::readCallIn(client, "bot-1", kCall, kCapability));
    EXPECT_EQ(gone.code(), 404);
    EXPECT_EQ(gone.userText(), "That call has ended.");
}

} // namespace
