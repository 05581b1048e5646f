// The conversation event's payload: one canonical byte form, the strict reader (keys checked before the
// parser, integers only as integer tokens) and the validation order.
#include "ZuzodozizOrir/Assistant/AssistantConversationEvent.h"
#include "ZuzodozizOrir/Assistant/AssistantStrictJSON.h"

#include "AssistantTestKeys.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using Kind = AssistantConversationEventError::Kind;
using Role = AssistantConversationRole;

namespace {

// The optional is dereferenced without a check, so each literal has to be a well-formed id. `self`
// is the id the helper below decodes under by default; `a` and `b` serve as parents. Fixed texts,
// not generated ones, keep failures repeatable.
const AssistantOpaqueID self = *AssistantOpaqueID::untrusted(AssistantTestKeys::eventID);
const AssistantOpaqueID a = *AssistantOpaqueID::untrusted(QStringLiteral("AQIDBAUGBwgJCgsMDQ4PEA"));
const AssistantOpaqueID b = *AssistantOpaqueID::untrusted(QStringLiteral("AgMEBQYHCAkKCwwNDg8QEQ"));

// Returns the whole error, not just its kind, so a test can also compare the version number it
// carries. Success gives nullopt, so a caller that uses `->` on the result relies on the decode
// having failed. An exception of another type is not caught here and fails the test.
std::optional<AssistantConversationEventError> decodeFailure(const QByteArray &payload,
                                                             const AssistantOpaqueID &id = self)
{
    try {
        AssistantConversationEvent::decode(payload, id);
    } catch (const AssistantConversationEventError &error) {
        return error;
    }
    return std::nullopt;
}

// Takes a callable so that the same helper can judge both making an event and encoding one. It
// keeps just the kind; nullopt means that the call went through.
template <typename F> std::optional<Kind> makeFailure(F &&make)
{
    try {
        make();
    } catch (const AssistantConversationEventError &error) {
        return error.kind();
    }
    return std::nullopt;
}

// A payload with the six keys; `members` replaces or adds raw members by key.
QByteArray payload(const QList<std::pair<QByteArray, QByteArray>> &members = {})
{
    // Values are raw JSON text, so a string brings its own quotes and a case can plant a malformed
    // token. The keys stand in alphabetical order, as in the encoder's output.
    QList<std::pair<QByteArray, QByteArray>> all = {{"createdAtMilliseconds", "0"}, {"kind", R"("message")"},
                                                    {"parentEventIds", "[]"},       {"role", R"("user")"},
                                                    {"schemaVersion", "1"},         {"text", R"("hello")"}};
    for (const auto &[key, value] : members) {
        // A known key is replaced where it stands and an unknown one goes to the end. This helper
        // therefore cannot give a key twice; the cases that need that splice the text themselves.
        auto it = std::find_if(all.begin(), all.end(), [&](const auto &m) { return m.first == key; });
        if (it != all.end())
            it->second = value;
        else
            all.append({key, value});
    }
    QByteArray out = "{";
    for (const auto &[key, value] : all)
        out += '"' + key + "\":" + value + ',';
    // Each member was written with a comma after it, so the last comma is turned into the closing
    // brace. This works because the list starts with six members and is never empty.
    out.back() = '}';
    return out;
}

TEST(AssistantConversationEventTest, EncodesOneCanonicalFormAndReadsItBack)
{
    const AssistantConversationEvent hello =
        AssistantConversationEvent::make(Role::user, {}, 0, QStringLiteral("hello"), self);
    EXPECT_EQ(hello.encodedPayload(), AssistantTestKeys::helloPayload);

    // The text mixes characters that JSON treats differently: a slash, quotes, a letter outside
    // ASCII, a newline and a control character without a short escape.
    const AssistantConversationEvent reply = AssistantConversationEvent::make(
        Role::assistant, {a, b}, 1'723'000'000'000, QStringLiteral("a/b \"q\" \u00e9\n\u0001"), self);
    const QByteArray bytes = reply.encodedPayload();
    EXPECT_EQ(bytes,
              QByteArray(R"({"createdAtMilliseconds":1723000000000,"kind":"message","parentEventIds":[")") +
                  a.rawValue().toUtf8() + R"(",")" + b.rawValue().toUtf8() +
                  R"("],"role":"assistant","schemaVersion":1,"text":"a/b \"q\" )" + "\xc3\xa9" +
                  R"(\n\u0001"})");
    // The payload has no member for the event's own id, so the caller supplies it and the
    // comparison covers it along with the decoded fields.
    EXPECT_EQ(AssistantConversationEvent::decode(bytes, self), reply);
    // Under an id that is one of its parents the same bytes name themselves.
    EXPECT_EQ(decodeFailure(bytes, a)->kind(), Kind::selfReference);
    // White space around the object is allowed.
    EXPECT_EQ(AssistantConversationEvent::decode(QByteArray(" \n" + bytes + "\t\r\n"), self), reply);
}

TEST(AssistantConversationEventTest, StrictReaderRefusals)
{
    struct Case {
        const char *name;
        QByteArray payload;
        AssistantConversationEventError expected;
    };
    // Shared by the cases that are refused for their form. The cases that expect another error are
    // well-formed JSON whose values break a particular rule.
    const AssistantConversationEventError invalid(Kind::invalidPayload);
    const QList<Case> cases = {
        {"trailing byte", payload() + "x", invalid},
        {"two objects", payload() + payload(), invalid},
        {"seventh key", payload({{"extra", "1"}}), invalid},
        {"missing key", QByteArray(payload()).replace(R"("kind":"message",)", ""), invalid},
        {"key given twice", payload().chopped(1) + R"(,"text":"again"})", invalid},
        {"key repeated with a \\u escape", payload().chopped(1) + R"(,"te\u0078t":"again"})", invalid},
        {"key with a broken escape", payload().chopped(1) + R"(,"te\u00zzt":"again"})", invalid},
        {"empty input", QByteArray(), invalid},
        {"array", "[" + payload() + "]", invalid},
        {"unclosed nested value", payload({{"parentEventIds", "[\"a\""}}), invalid},
        {"mismatched brackets", payload({{"parentEventIds", "[}"}}), invalid},
        {"empty number",
         QByteArray(payload()).replace("\"createdAtMilliseconds\":0", "\"createdAtMilliseconds\": "),
         invalid},
        {"fractional version", payload({{"schemaVersion", "1.0"}}), invalid},
        {"exponent timestamp", payload({{"createdAtMilliseconds", "1e3"}}), invalid},
        {"version over 32 bits", payload({{"schemaVersion", "4294967297"}}), invalid},
        {"negative version", payload({{"schemaVersion", "-1"}}), invalid},
        {"timestamp over 64 bits", payload({{"createdAtMilliseconds", "9223372036854775808"}}), invalid},
        {"timestamp as text", payload({{"createdAtMilliseconds", R"("0")"}}), invalid},
        {"other role", payload({{"role", R"("system")"}}), invalid},
        {"other kind", payload({{"kind", R"("note")"}}), invalid},
        {"empty text", payload({{"text", R"("")"}}), invalid},
        {"parent not an id", payload({{"parentEventIds", R"(["AAECAwQFBgcICQoLDA0ODx"])"}}), invalid},
        {"version 2 before the kind", payload({{"schemaVersion", "2"}, {"kind", R"("note")"}}),
         AssistantConversationEventError(Kind::unsupportedSchemaVersion, 2)},
        {"timestamp -1", payload({{"createdAtMilliseconds", "-1"}}),
         AssistantConversationEventError(Kind::invalidTimestamp)},
        {"timestamp 2^53", payload({{"createdAtMilliseconds", "9007199254740992"}}),
         AssistantConversationEventError(Kind::invalidTimestamp)},
        {"duplicate parents",
         payload(
             {{"parentEventIds", "[\"" + a.rawValue().toUtf8() + "\",\"" + a.rawValue().toUtf8() + "\"]"}}),
         AssistantConversationEventError(Kind::duplicateParent)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // If a payload is wrongly accepted, the left side is nullopt, which differs from the
        // expected error, so the case fails without a crash.
        EXPECT_EQ(decodeFailure(c.payload), c.expected);
    }
    // 2^53 - 1 is the largest timestamp taken, one below the refused value in the table.
    EXPECT_FALSE(decodeFailure(payload({{"createdAtMilliseconds", "9007199254740991"}})));
}

TEST(AssistantConversationEventTest, SizeLimitsAndValidationOrder)
{
    // The payload limit is tested before any parsing: 1 MiB of JSON passes it, one more byte does not.
    const QByteArray padded = payload().chopped(1) + QByteArray(1'048'576 - payload().size(), ' ') + '}';
    // For a payload of n bytes the sum is (n - 1) + (1,048,576 - n) + 1, which is exactly the
    // limit. The padding sits before the closing brace, where JSON allows white space.
    ASSERT_EQ(padded.size(), 1'048'576);
    EXPECT_FALSE(decodeFailure(padded));
    // These bytes are not JSON either, so getting the size error and not the payload error shows
    // which test runs first.
    EXPECT_EQ(decodeFailure(QByteArray(1'048'577, 'x'))->kind(), Kind::payloadTooLarge);

    struct Case {
        const char *name;
        QString text;
        QList<AssistantOpaqueID> parents;
        qint64 createdAt;
        // nullopt means the event must be made without an error.
        std::optional<Kind> expected;
    };
    QList<AssistantOpaqueID> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.append(AssistantOpaqueID::generate());
    // The text limit counts UTF-8 bytes: 300,000 euro signs of three bytes each make exactly
    // 900,000. The last rows break two rules at once to fix the order: seventeen parents with a
    // repeat report the count, and `self` given twice reports the repeat before the
    // self-reference.
    const QList<Case> cases = {
        {"900,000 bytes", QString(900'000, u'x'), {}, 0, std::nullopt},
        {"300,000 three-byte characters", QString(300'000, QChar(0x20ac)), {}, 0, std::nullopt},
        {"900,001 bytes", QString(900'001, u'x'), {}, 0, Kind::textTooLarge},
        {"empty text", QString(), {}, 0, Kind::invalidPayload},
        {"largest time", QStringLiteral("t"), {}, 9'007'199'254'740'991, std::nullopt},
        {"negative time", QStringLiteral("t"), {}, -1, Kind::invalidTimestamp},
        {"16 parents", QStringLiteral("t"), sixteen, 0, std::nullopt},
        {"17 parents, some repeated", QStringLiteral("t"), sixteen + QList{sixteen[0]}, 0,
         Kind::tooManyParents},
        {"repeat and self", QStringLiteral("t"), {self, self}, 0, Kind::duplicateParent},
        {"self", QStringLiteral("t"), {a, self}, 0, Kind::selfReference},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(makeFailure([&] {
                      AssistantConversationEvent::make(Role::user, c.parents, c.createdAt, c.text, self);
                  }),
                  c.expected);
    }

    // The largest text still encodes; a text whose escapes push the payload over 1 MiB does not.
    const AssistantConversationEvent controls =
        AssistantConversationEvent::make(Role::user, {}, 0, QString(200'000, QChar(1)), self);
    EXPECT_EQ(makeFailure([&] { controls.encodedPayload(); }), Kind::payloadTooLarge);
}

TEST(AssistantConversationEventTest, KeyValidatorAlone)
{
    using AssistantStrictJSON::validateObjectKeys;
    const std::set<std::string> keys = {"a", "b"};
    // The key rules hold for the outermost object alone: the nested object may repeat "a". The
    // brace inside the string must not be counted as the end of the object.
    EXPECT_NO_THROW(validateObjectKeys(R"( {"a":{"a":1,"a":2},"b":"}"} )", keys));
    EXPECT_NO_THROW(validateObjectKeys("{}", {}));
    // Besides wrong key sets and commas, the list has input that ends inside a string or right
    // after a backslash, an array still open when the brace arrives (its only "]" is inside a
    // string), a raw control byte in a string, and input with no object.
    for (const char *bad :
         {R"({"a":1})", R"({"a":1,"b":2,"c":3})", R"({"a":1,"b":2,})", R"({"a":1 "b":2})", R"({"a":1,"b":"x)",
          R"({"a":1,"b":"\)", R"({"a":1,"b":[1,{"x":"]"}})", "{\"a\":1,\"b\":\"\x01\"}", " ", ""}) {
        SCOPED_TRACE(bad);
        // The exception type is left open; it matters here only that bad input does not return
        // normally.
        EXPECT_ANY_THROW(validateObjectKeys(bad, keys));
    }
}

} // namespace
