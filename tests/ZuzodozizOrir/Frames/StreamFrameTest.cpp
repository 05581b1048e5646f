// Every frame kind through the one decoding rule: what each kind reads, its defaults, which failures
// fail the frame and which fall back to the unknown frame.
#include "ZuzodozizOrir/Frames/StreamFrame.h"

#include "ZuzodozizOrir/Json/DecodingError.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Smallest message used by the frames below; the tests look for its id, "m1", after decoding.
const char *messageJson = R"({"id": "m1", "at": 1723000000000, "role": "bot", "kind": "text", "text": "hi"})";
// The bot has a threadId of its own, which lets the bot case show that the frame does not report
// it as the frame's thread.
const char *botJson = R"({"id": "b1", "threadId": "t1", "name": "Ada", "title": "Researcher",
    "description": "Reads", "notifications": true, "color": "blue", "unread": false,
    "modelSelection": {"instanceId": "ghost", "model": "sonnet"}, "createdAt": 1723000000000})";
const char *roomJson = R"({"id": "g1", "threadId": "tg1", "name": "Launch", "memberIds": ["b1"],
    "defaultResponder": {"kind": "bot", "botId": "b1"}, "bulletin": "Ship it", "unread": false,
    "createdAt": 1723000000000})";
// The thread "t9" appears in no other fixture, so finding it on a notify frame proves that it came
// from inside the notification.
const char *notificationJson = R"({"kind": "approval", "botId": "b1", "botName": "Ada", "threadId": "t9",
    "title": "Ada asks", "body": "May I?"})";
// The card names thread "t1". A card.v0 frame must name the same thread, and one case below sends
// "t2" to break that.
const char *cardJson = R"({"schemaVersion": "0.1", "kind": "running-task", "cardId": "c1", "botId": "b1",
    "threadId": "t1", "createdAt": "2026-01-02T03:04:05Z", "updatedAt": "2026-01-02T03:04:05Z",
    "taskId": "k1", "state": "running"})";
// Scope "bot-index" is what makes concernsBotIndex() true in the account.change case.
const char *pingJson = R"({"schemaVersion": "0.1", "type": "change-ping", "scope": "bot-index",
    "fromDeviceId": "d1", "at": "2026-01-02T03:04:05Z"})";

// Returns the base object with the top-level keys of patch set over it. Nested objects are
// replaced whole, not merged, and a null in the patch is stored as a JSON null and does not remove
// the key. The patch has to be an object, because key() is not available when iterating over an
// array.
json with(const char *base, json patch)
{
    json value = json::parse(base);
    for (auto it = patch.begin(); it != patch.end(); ++it)
        value[it.key()] = it.value();
    return value;
}

// One row of the decoding table: a name for the failure output, the JSON to decode, and the check
// that also says whether decoding should succeed.
struct FrameCase {
    const char *name;
    json value;
    // Checks the decoded frame; empty when decoding must fail.
    std::function<void(const StreamFrame &)> check;
};

// Returns the payload as the wanted case, or throws with the index of the case it found. Throwing
// ends the row's check at once, where a plain EXPECT would go on and dereference null. The
// reference points into the frame, so it must not outlive it.
template <typename T> const T &expectCase(const StreamFrame &frame)
{
    const T *payload = frame.frame.as<T>();
    if (!payload)
        throw std::runtime_error("frame decoded as another case (index " +
                                 std::to_string(frame.frame.payload.index()) + ")");
    return *payload;
}

// Makes the check for frames that fall back to the unknown case, which must keep the kind exactly
// as it was sent.
auto unknownWith(QString kind)
{
    // The kind is captured by value because the lambda is stored in the table and runs after this
    // function has returned.
    return [kind](const StreamFrame &f) { EXPECT_EQ(expectCase<Frame::Unknown>(f).kind, kind); };
}

} // namespace

// Malformed content in most kinds fails the frame. The three kinds marked lenient, card.v0,
// card.v0.removed and account.change, become an unknown frame carrying their kind instead, so a
// bad card or ping does not make decoding throw.
TEST(StreamFrame, EveryKindDecodesByItsRule)
{
    const json message = json::parse(messageJson);
    // An empty check, written {}, means the row must throw DecodingError. The rows for a kind
    // usually pair a good frame with ones that lack a field or give it the wrong type, so a new
    // kind needs both sorts to pin its rule.
    const FrameCase cases[] = {
        // hello
        {"hello", {{"kind", "hello"}, {"cursor", "c9"}, {"resumed", true}},
         [](const StreamFrame &f) {
             // Missing and null resumed both read as false, but the text "true" is not converted
             // and fails the frame. The cursor has no default.
             const auto &hello = expectCase<Frame::Hello>(f);
             EXPECT_EQ(hello.cursor, "c9");
             EXPECT_TRUE(hello.resumed);
         }},
        {"hello without resumed", {{"kind", "hello"}, {"cursor", "c9"}},
         [](const StreamFrame &f) { EXPECT_FALSE(expectCase<Frame::Hello>(f).resumed); }},
        {"hello with resumed null", {{"kind", "hello"}, {"cursor", "c9"}, {"resumed", nullptr}},
         [](const StreamFrame &f) { EXPECT_FALSE(expectCase<Frame::Hello>(f).resumed); }},
        {"hello without cursor", {{"kind", "hello"}}, {}},
        {"hello with resumed as text", {{"kind", "hello"}, {"cursor", "c9"}, {"resumed", "true"}}, {}},
        // message and message.patch
        {"message", {{"kind", "message"}, {"threadId", "t1"}, {"message", message}},
         [](const StreamFrame &f) {
             const auto &m = expectCase<Frame::Message>(f);
             EXPECT_EQ(m.threadId, "t1");
             EXPECT_EQ(m.message.id, "m1");
             // The frame-level threadId() must agree with the payload here; for other kinds it is
             // taken from a nested object or is absent.
             EXPECT_EQ(f.frame.threadId(), QString("t1"));
         }},
        {"message.patch is not message", {{"kind", "message.patch"}, {"threadId", "t2"}, {"message", message}},
         [](const StreamFrame &f) {
             // The patch has the same fields as a message but its own case, so a receiver can tell
             // the two apart by type.
             EXPECT_EQ(expectCase<Frame::MessagePatch>(f).message.id, "m1");
             EXPECT_EQ(f.frame.threadId(), QString("t2"));
         }},
        {"message without threadId", {{"kind", "message"}, {"message", message}}, {}},
        {"message with a refused message", {{"kind", "message"}, {"threadId", "t1"}, {"message", {{"id", "m1"}}}},
         {}},
        {"message patch without message", {{"kind", "message.patch"}, {"threadId", "t1"}}, {}},
        // thread
        {"thread without activeLeafId", {{"kind", "thread"}, {"threadId", "t3"}},
         [](const StreamFrame &f) {
             // A missing leaf is allowed and stays empty, while a number in its place fails the
             // frame.
             EXPECT_EQ(expectCase<Frame::Thread>(f).activeLeafId, std::nullopt);
             EXPECT_EQ(f.frame.threadId(), QString("t3"));
         }},
        {"thread with activeLeafId", {{"kind", "thread"}, {"threadId", "t3"}, {"activeLeafId", "m7"}},
         [](const StreamFrame &f) { EXPECT_EQ(expectCase<Frame::Thread>(f).activeLeafId, QString("m7")); }},
        {"thread with activeLeafId as number", {{"kind", "thread"}, {"threadId", "t3"}, {"activeLeafId", 7}}, {}},
        // bot, bot.deleted
        {"bot", {{"kind", "bot"}, {"bot", json::parse(botJson)}},
         [](const StreamFrame &f) {
             EXPECT_EQ(expectCase<Frame::Bot>(f).bot.name, "Ada");
             // The bot inside has thread "t1", yet the frame reports no thread.
             EXPECT_EQ(f.frame.threadId(), std::nullopt);
         }},
        {"bot without bot", {{"kind", "bot"}}, {}},
        {"bot with a refused bot", {{"kind", "bot"}, {"bot", with(botJson, {{"color", 1}})}}, {}},
        {"bot.deleted", {{"kind", "bot.deleted"}, {"botId", "b1"}},
         [](const StreamFrame &f) { EXPECT_EQ(expectCase<Frame::BotDeleted>(f).botId, "b1"); }},
        {"bot.deleted without botId", {{"kind", "bot.deleted"}}, {}},
        // group, group.deleted
        {"group", {{"kind", "group"}, {"group", json::parse(roomJson)}},
         [](const StreamFrame &f) { EXPECT_EQ(expectCase<Frame::Room>(f).room.id, "g1"); }},
        {"group with a refused room", {{"kind", "group"}, {"group", with(roomJson, {{"memberIds", "b1"}})}}, {}},
        {"group.deleted", {{"kind", "group.deleted"}, {"groupId", "g1"}},
         [](const StreamFrame &f) { EXPECT_EQ(expectCase<Frame::RoomDeleted>(f).groupId, "g1"); }},
        {"group.deleted with groupId null", {{"kind", "group.deleted"}, {"groupId", nullptr}}, {}},
        // notify
        {"notify", {{"kind", "notify"}, {"notification", json::parse(notificationJson)}},
         [](const StreamFrame &f) {
             // The notification's kind is "approval", one of the two blocking kinds.
             EXPECT_TRUE(expectCase<Frame::Notify>(f).notification.isBlocking());
             // The frame has no threadId key of its own; "t9" is read from the nested
             // notification.
             EXPECT_EQ(f.frame.threadId(), QString("t9"));
         }},
        {"notify without body", {{"kind", "notify"}, {"notification", with(notificationJson, {{"body", nullptr}})}},
         {}},
        // screen
        {"screen", {{"kind", "screen"}, {"botId", "b1"}, {"png", "AAEC"}, {"mime", "image/jpeg"}},
         [](const StreamFrame &f) {
             const auto &screen = expectCase<Frame::Screen>(f);
             // The picture data stays the text it was sent as; decoding this frame does not turn
             // it into bytes.
             EXPECT_EQ(screen.png, "AAEC");
             // A mime that is sent wins over the default. When it is missing or null, as in the
             // next rows, the result is "image/png", and a number fails the frame.
             EXPECT_EQ(screen.mime, "image/jpeg");
             EXPECT_EQ(f.frame.threadId(), std::nullopt);
         }},
        {"screen without mime", {{"kind", "screen"}, {"botId", "b1"}, {"png", "AAEC"}},
         [](const StreamFrame &f) { EXPECT_EQ(expectCase<Frame::Screen>(f).mime, "image/png"); }},
        {"screen with mime null", {{"kind", "screen"}, {"botId", "b1"}, {"png", "AAEC"}, {"mime", nullptr}},
         [](const StreamFrame &f) { EXPECT_EQ(expectCase<Frame::Screen>(f).mime, "image/png"); }},
        {"screen without png", {{"kind", "screen"}, {"botId", "b1"}}, {}},
        {"screen with mime as number", {{"kind", "screen"}, {"botId", "b1"}, {"png", "AAEC"}, {"mime", 1}}, {}},
        // computer
        {"computer", {{"kind", "computer"}, {"botId", "b1"}, {"state", "linked"}},
         [](const StreamFrame &f) { EXPECT_EQ(expectCase<Frame::Computer>(f).state, "linked"); }},
        {"computer without state", {{"kind", "computer"}, {"botId", "b1"}},
         [](const StreamFrame &f) {
             const auto &computer = expectCase<Frame::Computer>(f);
             // A missing state becomes an empty string and the frame still decodes, whereas a
             // missing botId is refused.
             EXPECT_TRUE(computer.state.isEmpty());
             EXPECT_EQ(computer.botId, "b1");
         }},
        {"computer without botId", {{"kind", "computer"}, {"state", "linked"}}, {}},
        // runtime
        {"runtime",
         {{"kind", "runtime"},
          {"event", {{"type", "content.delta"}, {"threadId", "t4"}, {"delta", "Hel"}, {"streamKind", "assistant_text"}}}},
         [](const StreamFrame &f) {
             const auto &event = expectCase<Frame::Runtime>(f).event;
             EXPECT_EQ(event.delta, QString("Hel"));
             EXPECT_EQ(event.streamKind, QString("assistant_text"));
             // The thread comes from inside the event, as with notify, which is why a runtime
             // event without a threadId fails the whole frame.
             EXPECT_EQ(f.frame.threadId(), QString("t4"));
         }},
        {"runtime without event threadId", {{"kind", "runtime"}, {"event", {{"type", "turn.completed"}}}}, {}},
        // config
        {"config", {{"kind", "config"}, {"anything", 1}},
         [](const StreamFrame &f) { expectCase<Frame::Config>(f); }},
        // card.v0 (lenient)
        {"card.v0", {{"kind", "card.v0"}, {"threadId", "t1"}, {"card", json::parse(cardJson)}},
         [](const StreamFrame &f) {
             // This succeeds because the frame and the card name the same thread. A different
             // thread, a schemaVersion of "0.2", or a missing threadId or card turns the frame
             // into an unknown one.
             EXPECT_EQ(expectCase<Frame::CardV0>(f).threadId, "t1");
             EXPECT_EQ(f.frame.threadId(), QString("t1"));
         }},
        {"card.v0 naming another thread", {{"kind", "card.v0"}, {"threadId", "t2"}, {"card", json::parse(cardJson)}},
         unknownWith("card.v0")},
        {"card.v0 whose card is refused",
         {{"kind", "card.v0"}, {"threadId", "t1"}, {"card", with(cardJson, {{"schemaVersion", "0.2"}})}},
         unknownWith("card.v0")},
        {"card.v0 without threadId", {{"kind", "card.v0"}, {"card", json::parse(cardJson)}}, unknownWith("card.v0")},
        {"card.v0 without card", {{"kind", "card.v0"}, {"threadId", "t1"}}, unknownWith("card.v0")},
        // card.v0.removed (lenient)
        {"card.v0.removed", {{"kind", "card.v0.removed"}, {"threadId", "t1"}, {"cardId", "c1"}},
         [](const StreamFrame &f) {
             // Both ids must be non-empty strings. An empty cardId or threadId is treated like a
             // wrong type and gives the unknown frame.
             EXPECT_EQ(expectCase<Frame::CardV0Removed>(f).cardId, "c1");
             EXPECT_EQ(f.frame.threadId(), QString("t1"));
         }},
        {"card.v0.removed with empty cardId", {{"kind", "card.v0.removed"}, {"threadId", "t1"}, {"cardId", ""}},
         unknownWith("card.v0.removed")},
        {"card.v0.removed with empty threadId", {{"kind", "card.v0.removed"}, {"threadId", ""}, {"cardId", "c1"}},
         unknownWith("card.v0.removed")},
        {"card.v0.removed with cardId as number", {{"kind", "card.v0.removed"}, {"threadId", "t1"}, {"cardId", 1}},
         unknownWith("card.v0.removed")},
        // account.change (lenient)
        {"account.change", {{"kind", "account.change"}, {"ping", json::parse(pingJson)}},
         [](const StreamFrame &f) { EXPECT_TRUE(expectCase<Frame::AccountChange>(f).ping.concernsBotIndex()); }},
        {"account.change of another schema version",
         {{"kind", "account.change"}, {"ping", with(pingJson, {{"schemaVersion", "0.2"}})}},
         unknownWith("account.change")},
        {"account.change without ping", {{"kind", "account.change"}}, unknownWith("account.change")},
        // unknown kinds
        {"an unknown kind", {{"kind", "typing"}, {"seq", 4}},
         [](const StreamFrame &f) {
             // Kinds match whole and by letter case, so "Hello" and "message.patch.v2" are unknown
             // too and are not taken for hello or message.patch.
             EXPECT_EQ(expectCase<Frame::Unknown>(f).kind, "typing");
             // The sequence number is kept even when the kind is unknown. It is read as an exact
             // integer: 9007199254740993 is 2^53 + 1, which a double cannot hold, and 1e19 is
             // refused because it exceeds the 64-bit range. Missing out on leniency is deliberate
             // in the rows: a seq sent as text fails the frame for lenient and unknown kinds as
             // well.
             EXPECT_EQ(f.seq, 4);
         }},
        {"a known kind in other letter case", {{"kind", "Hello"}}, unknownWith("Hello")},
        {"a prefix of a known kind", {{"kind", "message.patch.v2"}}, unknownWith("message.patch.v2")},
        // kind and seq
        {"no kind", {{"cursor", "c"}}, {}},
        {"kind as number", {{"kind", 1}}, {}},
        {"not an object", json::array({1}), {}},
        {"seq", {{"kind", "config"}, {"seq", 9007199254740993LL}},
         [](const StreamFrame &f) { EXPECT_EQ(f.seq, 9007199254740993LL); }},
        {"negative seq", {{"kind", "config"}, {"seq", -3}}, [](const StreamFrame &f) { EXPECT_EQ(f.seq, -3); }},
        {"seq null", {{"kind", "config"}, {"seq", nullptr}},
         [](const StreamFrame &f) { EXPECT_EQ(f.seq, std::nullopt); }},
        {"seq as text", {{"kind", "config"}, {"seq", "4"}}, {}},
        {"seq as fraction", {{"kind", "config"}, {"seq", 4.5}}, {}},
        {"seq out of range", {{"kind", "config"}, {"seq", 1e19}}, {}},
        {"seq as text on a lenient kind", {{"kind", "card.v0.removed"}, {"seq", "4"}}, {}},
        {"seq as text on an unknown kind", {{"kind", "typing"}, {"seq", "4"}}, {}},
    };
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty std::function converts to false, which marks the rows that must be refused.
        if (!c.check) {
            // Only a DecodingError satisfies this; an exception of an unrelated type escaping from
            // the JSON library would count as a failure.
            EXPECT_THROW(StreamFrame::fromJson(c.value), DecodingError);
            // Skips the call below, which would throw std::bad_function_call on an empty check.
            continue;
        }
        try {
            // The decoded frame is a temporary that lives until the check returns, so the
            // references the checks take into it stay valid.
            c.check(StreamFrame::fromJson(c.value));
        } catch (const std::exception &error) {
            // Turns an unexpected decoding error, or the wrong case reported by expectCase, into a
            // failure of this row, so the rest of the table still runs.
            ADD_FAILURE() << error.what();
        }
    }
}

TEST(StreamFrame, NotificationAndRuntimeEventRoundTrip)
{
    const NotificationFrame notification = NotificationFrame::fromJson(json::parse(notificationJson));
    // JSON objects compare by content, so the order in which toJson() writes the keys does not
    // matter.
    EXPECT_EQ(notification.toJson(), json::parse(notificationJson));
    EXPECT_EQ(NotificationFrame::fromJson(notification.toJson()), notification);

    const json minimal = {{"type", "turn.completed"}, {"threadId", "t1"}};
    const RuntimeEvent event = RuntimeEvent::fromJson(minimal);
    EXPECT_EQ(event.toJson(), minimal); // absent fields are left out, never null
    // An empty delta is a present value and has to be written back as "", unlike a missing one,
    // which leaves no key.
    const json full = {{"type", "content.delta"}, {"threadId", "t1"}, {"delta", ""}, {"streamKind", "x"}};
    EXPECT_EQ(RuntimeEvent::fromJson(full).toJson(), full);
    // A null delta reads the same as a missing one, so the result equals the minimal event. The
    // dumped text is a temporary that lasts until the end of the full expression, long enough for
    // with() to parse it.
    EXPECT_EQ(RuntimeEvent::fromJson(with(minimal.dump().c_str(), {{"delta", nullptr}})), event);
    // Null is forgiven but a wrong type is not.
    EXPECT_THROW(RuntimeEvent::fromJson(with(minimal.dump().c_str(), {{"delta", 1}})), DecodingError);
}

TEST(StreamFrame, BlockingNotificationKindsMatchExactly)
{
    // The pair type is spelled out because a bare nested brace list gives the loop no element type
    // to deduce.
    for (const auto &[kind, blocking] :
         std::initializer_list<std::pair<const char *, bool>>{{"approval", true},
                                                              {"question", true},
                                                              {"Approval", false},
                                                              {"approval ", false},
                                                              {"done", false}}) {
        SCOPED_TRACE(kind);
        // Decoding accepts any of these texts as a kind. Another letter case or a trailing space
        // does not fail the notification; it only makes it non-blocking.
        EXPECT_EQ(NotificationFrame::fromJson(with(notificationJson, {{"kind", kind}})).isBlocking(),
                  blocking);
    }
}
