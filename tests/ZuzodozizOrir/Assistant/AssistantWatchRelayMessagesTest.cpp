// The Watch relay's three messages: each rule of a request and a response as a table row, the exact bytes
// each writes (sorted keys for request and response, field order and "\/" for an invalidation), and what
// the readers refuse before, while and after parsing.
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayInvalidateRequest.h"
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayRequest.h"
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayResponse.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include "AssistantWatchRelayTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ZuzodozizOrir;
using namespace AssistantWatchRelayTestSupport;
using Action = AssistantWatchRelayAction;
using State = AssistantWatchRelayState;
using Role = AssistantWatchRelayRole;
using Reason = AssistantWatchRelayInvalidateRequest::Reason;

namespace {

// The count is in UTF-16 units, while the limits in these tests are in UTF-8 bytes. For U+00E9,
// which takes two bytes, 4096 units make 8192 bytes.
QString repeated(QChar c, qsizetype count)
{
    return QString(count, c);
}

// ---- Request ------------------------------------------------------------------------------------------

struct RequestFields {
    // The defaults describe a valid send, so a row that changes one field is judged on that field.
    // A row for another action has to remove what that action may not carry.
    Action action = Action::send;
    quint64 pairingGeneration = 7;
    QString connectionID = QStringLiteral("link-1");
    std::optional<QString> accountScopeIdentifier = scope;
    // The qualified name is needed: inside the struct a plain accountGeneration would name the
    // member itself and not the support's constant.
    std::optional<QUuid> accountGeneration = AssistantWatchRelayTestSupport::accountGeneration;
    std::optional<QString> text = QStringLiteral("Hello");
    std::optional<QString> branchHeadID;
};

// Removes what a status may not carry. branchHeadID is left alone, which is enough because the
// rows call this on fresh fields, where it is absent.
RequestFields asStatus(RequestFields fields)
{
    fields.action = Action::status;
    fields.accountScopeIdentifier.reset();
    fields.accountGeneration.reset();
    fields.text.reset();
    return fields;
}

// The constructor is where the rules are checked, so building the request is already the test. The
// request id is the same in each row.
AssistantWatchRelayRequest make(const RequestFields &f)
{
    return AssistantWatchRelayRequest(requestID, f.action, f.pairingGeneration, f.connectionID,
                                      f.accountScopeIdentifier, f.accountGeneration, f.text, f.branchHeadID);
}

// `change` runs on a fresh set of default fields, and `expected` is what outcomeOf() reports for
// the construction that follows.
struct RequestRow {
    const char *name;
    std::function<void(RequestFields &)> change;
    Outcome expected;
};

// What an action may carry: a status takes no account, text or branch head; a history needs the
// account, may name a branch head and takes no text; a send needs the account and a text that is
// more than white space, and may name a branch head. The account counts as present when both its
// identifier and its generation are there.
TEST(AssistantWatchRelayRequest, RulesOfEveryField)
{
    // The value is captured by copy because the row runs after the argument is gone. Texts are
    // measured in UTF-8 bytes before trimming: 4096 times U+00E9 is 8192 bytes and passes, and a
    // single space in front makes 8193, which is refused although the trimmed text would fit.
    const auto text = [](QString value) { return [value](RequestFields &f) { f.text = value; }; };
    // The limit of 256 is in bytes here as well: 255 letters and one U+00E9 are 256 characters but
    // 257 bytes, and are refused.
    const auto connection = [](QString value) {
        return [value](RequestFields &f) { f.connectionID = value; };
    };
    // In the upper-case row, toUpper() also changes the prefix, so its first ten characters are
    // put back. What remains wrong is the case of the hexadecimal digits alone.
    const auto scopeText = [](QString value) {
        return [value](RequestFields &f) { f.accountScopeIdentifier = value; };
    };
    const auto ok = Outcome::accepted;
    const auto bad = Outcome::invalidRequest;
    // An event id is 22 characters of base64url. They carry 22 * 6 = 132 bits for 16 bytes, or 128
    // bits, so the last character has four spare bits, which must be zero. A final "B" has the
    // value 1 and sets one of them. Without that rule several spellings would stand for the same
    // id.
    const QList<RequestRow> rows = {
        {"send with account and prompt", [](RequestFields &) {}, ok},
        {"status alone", [](RequestFields &f) { f = asStatus(f); }, ok},
        {"status with a generation but no identifier",
         [](RequestFields &f) {
             // The row assigns the whole set first and then adds the one forbidden field; in the
             // other order asStatus() would clear it again.
             f = asStatus(f);
             f.accountGeneration = AssistantWatchRelayTestSupport::accountGeneration;
         },
         bad},
        {"status with both account fields",
         [](RequestFields &f) {
             f = asStatus(f);
             f.accountScopeIdentifier = scope;
             f.accountGeneration = AssistantWatchRelayTestSupport::accountGeneration;
         },
         bad},
        {"status with a branch head",
         [](RequestFields &f) {
             f = asStatus(f);
             f.branchHeadID = eventA;
         },
         bad},
        {"status with a text",
         [](RequestFields &f) {
             f = asStatus(f);
             f.text = QStringLiteral("hi");
         },
         bad},
        {"history with a branch head",
         [](RequestFields &f) {
             // The default text has to go, since a history may not have one. The row "history with
             // a text" changes the action alone and is refused for that reason.
             f.action = Action::history;
             f.text.reset();
             f.branchHeadID = eventB;
         },
         ok},
        {"history without account",
         [](RequestFields &f) {
             f.action = Action::history;
             f.text.reset();
             f.accountScopeIdentifier.reset();
             f.accountGeneration.reset();
         },
         bad},
        {"history with a text", [](RequestFields &f) { f.action = Action::history; }, bad},
        {"send without text", [](RequestFields &f) { f.text.reset(); }, bad},
        {"send with an empty text", text(QString()), bad},
        {"send without account",
         [](RequestFields &f) {
             // Both halves of the account are cleared, so the row shows a missing account and not
             // a torn pair; "identifier without generation" covers the pair.
             f.accountScopeIdentifier.reset();
             f.accountGeneration.reset();
         },
         bad},
        {"send of spaces and line breaks only",
         text(QStringLiteral(" \n\t") + QChar(0x2028) + QChar(0x3000) + QChar(0xA0)), bad},
        {"send of 8192 bytes", text(repeated(QChar(0xE9), 4096)), ok},
        {"send of 8193 bytes", text(repeated(QChar(0xE9), 4096) + u'a'), bad},
        {"send with surrounding spaces counted untrimmed", text(u' ' + repeated(QChar(0xE9), 4096)), bad},
        {"send with tabs and line feeds", text(QStringLiteral("a\tb\nc")), ok},
        {"send with a carriage return", text(QStringLiteral("a\r\nb")), bad},
        {"send with a zero-width joiner", text(QStringLiteral("a") + QChar(0x200D) + u'b'), bad},
        {"send with a byte order mark", text(QChar(0xFEFF) + QStringLiteral("hi")), bad},
        {"send with a next-line control", text(QStringLiteral("a") + QChar(0x85) + u'b'), bad},
        {"send with a lone surrogate", text(QStringLiteral("a") + QChar(0xD83D)), bad},
        {"send with an emoji and a slash", text(QStringLiteral("👋🏽 a/b")), ok},
        {"connection id with a tab", connection(QStringLiteral("link\t1")), bad},
        {"connection id with a line feed", connection(QStringLiteral("link\n")), bad},
        {"connection id with a zero-width space", connection(QStringLiteral("link") + QChar(0x200B)), bad},
        {"empty connection id", connection(QString()), bad},
        {"connection id of 256 bytes", connection(repeated(u'c', 256)), ok},
        {"connection id of 257 bytes", connection(repeated(u'c', 255) + QChar(0xE9)), bad},
        {"pairing generation 0", [](RequestFields &f) { f.pairingGeneration = 0; }, bad},
        {"pairing generation 2^53 - 1", [](RequestFields &f) { f.pairingGeneration = largestGeneration; },
         ok},
        {"pairing generation 2^53", [](RequestFields &f) { f.pairingGeneration = largestGeneration + 1; },
         bad},
        {"account scope in upper-case hexadecimal", scopeText(scope.toUpper().replace(0, 10, "account-v1")),
         bad},
        {"account scope of 63 digits", scopeText(scope.chopped(1)), bad},
        {"account scope followed by a line feed", scopeText(scope + u'\n'), bad},
        {"identifier without generation", [](RequestFields &f) { f.accountGeneration.reset(); }, bad},
        {"branch head that is an event id", [](RequestFields &f) { f.branchHeadID = eventB; }, ok},
        {"branch head with spare bits set",
         [](RequestFields &f) { f.branchHeadID = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAB"); }, bad},
        {"branch head of 23 characters", [](RequestFields &f) { f.branchHeadID = eventA + u'A'; }, bad},
    };
    for (const RequestRow &row : rows) {
        SCOPED_TRACE(row.name);
        RequestFields fields;
        row.change(fields);
        // The request is built inside the lambda so that outcomeOf() sees the exception; the
        // object itself is dropped.
        EXPECT_EQ(outcomeOf([&] { make(fields); }), row.expected);
    }
}

TEST(AssistantWatchRelayRequest, WritesSortedKeysAndUpperCaseUUIDsAndReadsThemBack)
{
    // The slash in the connection id shows that a request writes "/" bare, unlike the invalidation
    // further down.
    const AssistantWatchRelayRequest status = statusRequest(requestID, 7, QStringLiteral("link/1"));
    EXPECT_EQ(status.encoded(),
              QByteArray(R"({"action":"status","connectionID":"link/1","pairingGeneration":7,)"
                         R"("requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","schemaVersion":1})"));

    // This request fills all the optional fields and takes the largest generation, 2^53 - 1 =
    // 9007199254740991. It must come out as plain digits, with no exponent or rounding.
    const AssistantWatchRelayRequest send(requestID, Action::send, largestGeneration,
                                          QStringLiteral("link-1"), scope, accountGeneration,
                                          QStringLiteral("Café a/b\tc\n\"q\""), eventB);
    const QByteArray bytes = send.encoded();
    EXPECT_EQ(bytes, QByteArray(R"({"accountGeneration":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                                R"("accountScopeIdentifier":")") +
                         scope.toUtf8() +
                         QByteArray(R"(","action":"send","branchHeadID":"QUJDREVGR0hJSktMTU5PUA",)"
                                    R"("connectionID":"link-1","pairingGeneration":9007199254740991,)"
                                    R"("requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","schemaVersion":1,)"
                                    R"("text":"Café a/b\tc\n\"q\""})"));
    EXPECT_EQ(AssistantWatchRelayRequest::decode(bytes), send);
    EXPECT_EQ(AssistantWatchRelayRequest::decode(status.encoded()), status);

    // Another writer: keys in any order, UUIDs in lower case, null for absent, a key of a later version.
    const AssistantWatchRelayRequest read = AssistantWatchRelayRequest::decode(QByteArray(
        R"({"schemaVersion":1,"requestID":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","action":"history",)"
        R"("pairingGeneration":7,"connectionID":"link-1","accountScopeIdentifier":")" +
        scope.toUtf8() +
        R"(","accountGeneration":"0f8fad5b-d9cb-469f-a165-70867728950e","text":null,"priority":"high"})"));
    // Equality with a request built without a text shows that null reads as absent, that the
    // unknown "priority" is skipped and that the case of a UUID makes no difference.
    EXPECT_EQ(read, AssistantWatchRelayRequest(requestID, Action::history, 7, QStringLiteral("link-1"), scope,
                                               accountGeneration));
    EXPECT_FALSE(read.text().has_value());
    // Reading does not keep the sender's spelling: written again, the UUID is in upper case and
    // the absent text has no key at all.
    EXPECT_TRUE(read.encoded().contains("\"accountGeneration\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\""));
    EXPECT_FALSE(read.encoded().contains("null"));
}

// The outcomes follow the stages of reading. The size is checked first, giving payloadTooLarge
// even for garbage. Bytes that are not JSON, or lack a field or its type, give decodingError.
// Fields that can be read but break a rule of the request give invalidRequest.
TEST(AssistantWatchRelayRequest, ReaderRefusals)
{
    // This has to match the writer's form to the byte, because the rows below find their places in
    // it by text.
    const QByteArray status = R"({"action":"status","connectionID":"link-1","pairingGeneration":7,)"
                              R"("requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","schemaVersion":1})";
    // replace() changes every occurrence, so `from` has to be unique: ":7," and "{" occur once
    // each, and replacing "{" puts a new field at the front. The check on contains() keeps a row
    // from passing on unchanged bytes.
    const auto with = [&](const char *from, const char *to) {
        QByteArray bytes = status;
        EXPECT_TRUE(bytes.contains(from)) << from;
        return bytes.replace(from, to);
    };
    // Trailing spaces are legal JSON, so padding to 24576 bytes still reads and one more byte is
    // refused for size alone. For numbers the width decides the outcome: 2^64 does not fit the
    // 64-bit field and is a decodingError, while 2^64 - 1 fits but exceeds 2^53 - 1 and is an
    // invalidRequest. The schema versions 2^32 and 2 part in the same way. In "link\\t1" the JSON
    // holds the escape \t, so parsing succeeds and the rule on connection ids refuses the tab.
    const struct {
        const char *name;
        QByteArray bytes;
        Outcome expected;
    } rows[] = {
        {"the written form", status, Outcome::accepted},
        {"exactly at the limit", status + QByteArray(24576 - status.size(), ' '), Outcome::accepted},
        {"one byte over the limit, even if it were JSON", status + QByteArray(24577 - status.size(), ' '),
         Outcome::payloadTooLarge},
        {"24577 bytes of garbage", QByteArray(24577, 'x'), Outcome::payloadTooLarge},
        {"not JSON", "{\"action\":", Outcome::decodingError},
        {"an array", "[]", Outcome::decodingError},
        {"no connection id", with(R"("connectionID":"link-1",)", ""), Outcome::decodingError},
        {"an action of no case", with("\"status\"", "\"delete\""), Outcome::decodingError},
        {"a UUID in braces",
         with("\"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\"", "\"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}\""),
         Outcome::decodingError},
        {"a UUID in lower case",
         with("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"),
         Outcome::accepted},
        {"a generation as text", with(":7,", ":\"7\","), Outcome::decodingError},
        {"a negative generation", with(":7,", ":-1,"), Outcome::decodingError},
        {"a fractional generation", with(":7,", ":7.5,"), Outcome::decodingError},
        {"a generation of 2^64", with(":7,", ":18446744073709551616,"), Outcome::decodingError},
        {"a generation of 2^64 - 1, in width but out of range", with(":7,", ":18446744073709551615,"),
         Outcome::invalidRequest},
        {"a generation of 0", with(":7,", ":0,"), Outcome::invalidRequest},
        {"a schema version of 2^32", with("\"schemaVersion\":1", "\"schemaVersion\":4294967296"),
         Outcome::decodingError},
        {"a schema version of 2", with("\"schemaVersion\":1", "\"schemaVersion\":2"),
         Outcome::invalidRequest},
        {"a status with a text", with("{", R"({"text":"hi",)"), Outcome::invalidRequest},
        {"a status with a tab in its connection id", with("link-1", "link\\t1"), Outcome::invalidRequest},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outcomeOf([&] { AssistantWatchRelayRequest::decode(row.bytes); }), row.expected);
    }
}

// ---- Response -----------------------------------------------------------------------------------------

AssistantWatchRelayDisplayMessage entry(const QString &text = QStringLiteral("hi"),
                                        const QString &id = eventA)
{
    // The text is the first parameter but the second-to-last thing to vary: the id leads in the
    // aggregate, so the two strings must not be swapped here.
    return {id, Role::user, text};
}

// The preview comes first and the id last in the parameters, the other way round from the
// aggregate. Both are strings, so a swapped call would compile.
AssistantWatchRelayBranch branch(const QString &preview = QStringLiteral("p"), const QString &id = eventB)
{
    return {id, Role::assistant, preview};
}

// A `replied` answer to a send: account fields, one history entry and a reply.
AssistantWatchRelayResponse replied()
{
    // The schema version is not set, so the default of the type has to be the accepted version 1;
    // the byte comparisons below would show another. The fields are plain and take broken values
    // without complaint until validate() or encoded() runs.
    AssistantWatchRelayResponse response;
    response.requestID = requestID;
    response.pairingGeneration = 7;
    response.state = State::replied;
    response.accountScopeIdentifier = scope;
    response.accountGeneration = accountGeneration;
    response.history = {entry()};
    response.replyText = QStringLiteral("Sure.");
    return response;
}

// Sets no account, lists or texts. Whether that is valid depends on the state: locked and ready
// accept it, while uncertain and branchSelectionRequired need the account, which withAccount()
// adds.
AssistantWatchRelayResponse bare(State state)
{
    AssistantWatchRelayResponse response;
    response.requestID = requestID;
    response.pairingGeneration = 7;
    response.state = state;
    return response;
}

// Takes its argument by value and returns the changed copy, so it can be wrapped around bare()
// within a row.
AssistantWatchRelayResponse withAccount(AssistantWatchRelayResponse response)
{
    response.accountScopeIdentifier = scope;
    response.accountGeneration = accountGeneration;
    return response;
}

// `build` runs in the loop and not when the table is made, so each row gets its own response under
// its own trace name.
struct ResponseRow {
    const char *name;
    std::function<AssistantWatchRelayResponse()> build;
    bool valid;
};

// Two sets of rules meet here: limits on single fields, which hold in whatever state, and a rule
// for the state that says which fields must or may not be there. To test a field limit, a row
// starts from a state that allows the field.
TEST(AssistantWatchRelayResponse, FieldRulesAndStateRule)
{
    // Makes a builder from a base and an edit, with the valid replied() as the base when none is
    // given. Both are captured by copy because the parameters are gone when the builder runs.
    const auto change = [](std::function<void(AssistantWatchRelayResponse &)> edit,
                           AssistantWatchRelayResponse base = replied()) {
        return [edit, base] {
            // The captured base is const inside the lambda, so the edit works on a second copy.
            AssistantWatchRelayResponse response = base;
            edit(response);
            return response;
        };
    };
    // For rows where the base is already the case to judge.
    const auto none = [](AssistantWatchRelayResponse &) {};
    // The six entries are equal, id included, and the rows with them are valid: repeated ids are
    // not refused. The same goes for the eight branches below.
    const QList<AssistantWatchRelayDisplayMessage> six(6, entry());
    const QList<AssistantWatchRelayBranch> eight(8, branch());
    // Replied and syncPending need the account and a non-empty reply and take no branches. Branch
    // selection needs the account and takes up to eight branches, but no history or reply. Locked,
    // signInRequired and rejected take none of those three, and the account is optional where the
    // rows try it on locked. Uncertain needs the account. Ready takes history, branches and a
    // reply together and needs none of them.
    const QList<ResponseRow> rows = {
        // replied and syncPending
        {"replied with account, reply and six history entries",
         change([&](AssistantWatchRelayResponse &r) { r.history = six; }), true},
        {"replied with an empty reply",
         change([](AssistantWatchRelayResponse &r) { r.replyText = QString(); }), false},
        {"replied with a reply of spaces (not trimmed)",
         change([](AssistantWatchRelayResponse &r) { r.replyText = QStringLiteral("   "); }), true},
        {"replied without reply", change([](AssistantWatchRelayResponse &r) { r.replyText.reset(); }), false},
        {"replied without account fields", change([](AssistantWatchRelayResponse &r) {
             // Both fields are cleared, because one left alone would already be refused as half a
             // pair.
             r.accountScopeIdentifier.reset();
             r.accountGeneration.reset();
         }),
         false},
        {"replied with one branch", change([](AssistantWatchRelayResponse &r) { r.branches = {branch()}; }),
         false},
        {"syncPending like replied",
         change([](AssistantWatchRelayResponse &r) { r.state = State::syncPending; }), true},
        // branchSelectionRequired
        {"branch selection with eight branches",
         change([&](AssistantWatchRelayResponse &r) { r.branches = eight; },
                withAccount(bare(State::branchSelectionRequired))),
         true},
        {"branch selection with nine branches",
         change([&](AssistantWatchRelayResponse &r) { r.branches = eight + QList{branch()}; },
                withAccount(bare(State::branchSelectionRequired))),
         false},
        {"branch selection with one history entry",
         change([](AssistantWatchRelayResponse &r) { r.history = {entry()}; },
                withAccount(bare(State::branchSelectionRequired))),
         false},
        {"branch selection with a reply",
         change([](AssistantWatchRelayResponse &r) { r.replyText = QStringLiteral("x"); },
                withAccount(bare(State::branchSelectionRequired))),
         false},
        {"branch selection without account", change(none, bare(State::branchSelectionRequired)), false},
        // refusals and uncertain
        {"locked with a message only",
         change([](AssistantWatchRelayResponse &r) { r.message = QStringLiteral("Unlock on your phone."); },
                bare(State::locked)),
         true},
        {"locked with account fields", change(none, withAccount(bare(State::locked))), true},
        {"locked with a reply",
         change([](AssistantWatchRelayResponse &r) { r.replyText = QStringLiteral("x"); },
                bare(State::locked)),
         false},
        {"signInRequired with a branch",
         change([](AssistantWatchRelayResponse &r) { r.branches = {branch()}; }, bare(State::signInRequired)),
         false},
        {"rejected with a history entry",
         change([](AssistantWatchRelayResponse &r) { r.history = {entry()}; }, bare(State::rejected)), false},
        {"uncertain with account", change(none, withAccount(bare(State::uncertain))), true},
        {"uncertain without account", change(none, bare(State::uncertain)), false},
        // ready
        {"ready with nothing", change(none, bare(State::ready)), true},
        {"ready with six entries, eight branches and a reply",
         change(
             [&](AssistantWatchRelayResponse &r) {
                 // Six entries and eight branches are the limits, reached here at the same time;
                 // the next row adds a seventh entry and fails.
                 r.history = six;
                 r.branches = eight;
                 r.replyText = QStringLiteral("x");
             },
             bare(State::ready)),
         true},
        {"ready with a seventh history entry",
         change([&](AssistantWatchRelayResponse &r) { r.history = six + QList{entry()}; },
                bare(State::ready)),
         false},
        // entries, branches, reply and message
        {"an entry whose id is no event id", change([](AssistantWatchRelayResponse &r) {
             // The good entry comes first, so the row fails only if the check goes on past the
             // first element.
             r.history = {entry(), entry(QStringLiteral("hi"), QStringLiteral("AAAA"))};
         }),
         false},
        {"an empty entry text",
         change([](AssistantWatchRelayResponse &r) { r.history = {entry(QString())}; }), true},
        {"an entry of 1024 bytes",
         change([](AssistantWatchRelayResponse &r) { r.history = {entry(repeated(QChar(0xE9), 512))}; }),
         true},
        {"an entry of 1025 bytes", change([](AssistantWatchRelayResponse &r) {
             // 512 * 2 + 1 = 1025 bytes from 513 characters: a limit counted in characters would
             // let this through.
             r.history = {entry(repeated(QChar(0xE9), 512) + u'a')};
         }),
         false},
        {"an entry with a carriage return",
         change([](AssistantWatchRelayResponse &r) { r.history = {entry(QStringLiteral("a\rb"))}; }), false},
        {"a preview of 128 bytes",
         change([](AssistantWatchRelayResponse &r) { r.branches = {branch(repeated(u'p', 128))}; },
                withAccount(bare(State::branchSelectionRequired))),
         true},
        {"a preview of 129 bytes",
         change([](AssistantWatchRelayResponse &r) { r.branches = {branch(repeated(u'p', 129))}; },
                withAccount(bare(State::branchSelectionRequired))),
         false},
        {"a preview with a zero-width joiner",
         change([](AssistantWatchRelayResponse &r) { r.branches = {branch(QString(QChar(0x200D)))}; },
                withAccount(bare(State::branchSelectionRequired))),
         false},
        {"a branch id that is no event id",
         change([](AssistantWatchRelayResponse &r) { r.branches = {branch(QStringLiteral("p"), scope)}; },
                withAccount(bare(State::branchSelectionRequired))),
         false},
        {"a reply of 10240 bytes with tabs and line feeds", change([](AssistantWatchRelayResponse &r) {
             // 5120 + 5120 = 10240 bytes, which is the limit. Tabs and line feeds are allowed in a
             // reply; the row with U+0001 shows that other control characters are not.
             r.replyText = repeated(u'\t', 5120) + repeated(u'\n', 5120);
         }),
         true},
        {"a reply of 10241 bytes",
         change([](AssistantWatchRelayResponse &r) { r.replyText = repeated(u'r', 10241); }), false},
        {"a reply with a control character",
         change([](AssistantWatchRelayResponse &r) { r.replyText = QStringLiteral("a") + QChar(1); }), false},
        {"a message of 512 control characters (no character rule)",
         change([](AssistantWatchRelayResponse &r) { r.message = repeated(QChar(1), 512); }), true},
        {"a message of 513 bytes",
         change([](AssistantWatchRelayResponse &r) { r.message = repeated(u'm', 513); }), false},
        // numbers and account fields
        {"pairing generation 0", change([](AssistantWatchRelayResponse &r) { r.pairingGeneration = 0; }),
         false},
        {"pairing generation 2^53 - 1",
         change([](AssistantWatchRelayResponse &r) { r.pairingGeneration = largestGeneration; }), true},
        {"pairing generation 2^53",
         change([](AssistantWatchRelayResponse &r) { r.pairingGeneration = largestGeneration + 1; }), false},
        {"schema version 2", change([](AssistantWatchRelayResponse &r) { r.schemaVersion = 2; }), false},
        {"a generation without identifier",
         change(
             [](AssistantWatchRelayResponse &r) {
                 // The base is locked, which is valid with or without an account, so the missing
                 // identifier is the one thing wrong.
                 r.accountGeneration = AssistantWatchRelayTestSupport::accountGeneration;
             },
             bare(State::locked)),
         false},
        {"an identifier of 63 digits",
         change([](AssistantWatchRelayResponse &r) { r.accountScopeIdentifier = scope.chopped(1); }), false},
    };
    for (const ResponseRow &row : rows) {
        SCOPED_TRACE(row.name);
        const AssistantWatchRelayResponse response = row.build();
        // validate() reports through an exception, which outcomeOf() turns into the outcome.
        EXPECT_EQ(outcomeOf([&] { response.validate(); }),
                  row.valid ? Outcome::accepted : Outcome::invalidResponse);
        // The writer refuses exactly what validation refuses, and what it writes reads back equal.
        EXPECT_EQ(outcomeOf([&] { response.encoded(); }),
                  row.valid ? Outcome::accepted : Outcome::invalidResponse);
        // An invalid response has no bytes to read back, since encoded() throws for it.
        if (row.valid) {
            EXPECT_EQ(AssistantWatchRelayResponse::decode(response.encoded()), response);
        }
    }
}

TEST(AssistantWatchRelayResponse, WritesSortedKeysWithListsAlways)
{
    AssistantWatchRelayResponse response = replied();
    // The question holds a slash, which a response writes bare, as a request does.
    response.history = {entry(QStringLiteral("What is 1/2?")),
                        {eventB, Role::assistant, QStringLiteral("A half.")}};
    response.replyText = QStringLiteral("½");
    // Keys are sorted inside the history entries too: id, role, text. The empty `branches` is
    // written as [], while the unset message has no key. The "½" stays as UTF-8.
    EXPECT_EQ(response.encoded(),
              QByteArray(R"({"accountGeneration":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                         R"("accountScopeIdentifier":")") +
                  scope.toUtf8() +
                  QByteArray(R"(","branches":[],"history":[{"id":"AAAAAAAAAAAAAAAAAAAAAA","role":"user",)"
                             R"("text":"What is 1/2?"},{"id":"QUJDREVGR0hJSktMTU5PUA","role":"assistant",)"
                             R"("text":"A half."}],"pairingGeneration":7,"replyText":"½",)"
                             R"("requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","schemaVersion":1,)"
                             R"("state":"replied"})"));

    // The opposite case: no account and no reply, so their keys are missing, but both empty lists
    // are still written.
    AssistantWatchRelayResponse locked = bare(State::locked);
    locked.message = QStringLiteral("a/b");
    const AssistantWatchRelayBranch b = branch();
    EXPECT_EQ(locked.encoded(), QByteArray(R"({"branches":[],"history":[],"message":"a/b",)"
                                           R"("pairingGeneration":7,)"
                                           R"("requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8",)"
                                           R"("schemaVersion":1,"state":"locked"})"));
    // The responses written above have no branch in them, so the form of one is checked by itself.
    EXPECT_EQ(Json::serialize(b.toJson()), QByteArray(R"({"id":"QUJDREVGR0hJSktMTU5PUA","preview":"p",)"
                                                      R"("role":"assistant"})"));
}

// The stages are those of the request's reader, with a limit of 49152 bytes and invalidResponse
// for a broken rule.
TEST(AssistantWatchRelayResponse, ReaderRefusals)
{
    // Locked needs the fewest fields, but it also refuses history. A row that adds an entry
    // therefore tests the state rule unless it changes the state as well.
    const QByteArray locked = R"({"branches":[],"history":[],"pairingGeneration":7,)"
                              R"("requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","schemaVersion":1,)"
                              R"("state":"locked"})";
    // Rows edit a copy by text, as for the request; a `from` that is not found is reported, since
    // the row would otherwise test the untouched form.
    const auto with = [&](const char *from, const char *to) {
        QByteArray bytes = locked;
        EXPECT_TRUE(bytes.contains(from)) << from;
        return bytes.replace(from, to);
    };
    // Both list keys must be present and hold arrays: a missing one or a null is a decodingError,
    // though a null replyText just means absent. A role outside the known cases fails while
    // reading, but a malformed id is still a string, so it passes the reading and fails
    // validation. That row also switches the state to ready, because locked would refuse the entry
    // whatever its id.
    const struct {
        const char *name;
        QByteArray bytes;
        Outcome expected;
    } rows[] = {
        {"the written form", locked, Outcome::accepted},
        {"exactly at the limit", locked + QByteArray(49152 - locked.size(), ' '), Outcome::accepted},
        {"49153 bytes of garbage", QByteArray(49153, '{'), Outcome::payloadTooLarge},
        {"no history key", with(R"("history":[],)", ""), Outcome::decodingError},
        {"no branches key", with(R"("branches":[],)", ""), Outcome::decodingError},
        {"history null", with(R"("history":[])", R"("history":null)"), Outcome::decodingError},
        {"a state of no case", with("\"locked\"", "\"paused\""), Outcome::decodingError},
        {"an entry with a role of no case",
         with(R"("history":[])", R"("history":[{"id":"AAAAAAAAAAAAAAAAAAAAAA","role":"system","text":""}])"),
         Outcome::decodingError},
        {"an entry without text",
         with(R"("history":[])", R"("history":[{"id":"AAAAAAAAAAAAAAAAAAAAAA","role":"user"}])"),
         Outcome::decodingError},
        {"a locked answer with a history entry",
         with(R"("history":[])", R"("history":[{"id":"AAAAAAAAAAAAAAAAAAAAAA","role":"user","text":""}])"),
         Outcome::invalidResponse},
        {"an entry whose id is no event id, in a ready answer",
         with(R"("history":[])", R"("history":[{"id":"not-an-id","role":"user","text":""}])")
             .replace("\"locked\"", "\"ready\""),
         Outcome::invalidResponse},
        {"a reply of null is absent", with("{", R"({"replyText":null,)"), Outcome::accepted},
        {"an unknown key", with("{", R"({"expiresAt":5,)"), Outcome::accepted},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outcomeOf([&] { AssistantWatchRelayResponse::decode(row.bytes); }), row.expected);
    }
}

// A response belongs to a request when the request id and pairing generation are equal and, if the
// request names an account, both account fields are equal too. A status names none, so its answer
// may carry an account or not. The state plays no part: a replied answer matches a status here.
TEST(AssistantWatchRelayResponse, MatchesItsRequest)
{
    // Both are locals because the rows refer to them by reference.
    const AssistantWatchRelayRequest status = statusRequest();
    const AssistantWatchRelayRequest send = sendRequest();
    // Starts from replied(), whose ids, generation and account are expected to match the requests,
    // so an edit brings in a single difference.
    const auto answer = [](std::function<void(AssistantWatchRelayResponse &)> edit) {
        AssistantWatchRelayResponse response = replied();
        edit(response);
        return response;
    };
    const struct {
        const char *name;
        const AssistantWatchRelayRequest &request;
        AssistantWatchRelayResponse response;
        bool matches;
    } rows[] = {
        {"status, answered with account fields", status, answer([](auto &) {}), true},
        {"status, answered without account fields", status, bare(State::locked), true},
        {"status, another request id", status, answer([](auto &r) { r.requestID = otherRequestID; }), false},
        {"status, another pairing generation", status, answer([](auto &r) { r.pairingGeneration = 8; }),
         false},
        {"send, same account", send, answer([](auto &) {}), true},
        {"send, another account generation", send,
         answer([](auto &r) { r.accountGeneration = otherAccountGeneration; }), false},
        {"send, another account", send, answer([](auto &r) { r.accountScopeIdentifier = otherScope; }),
         false},
        {"send, no account fields", send, bare(State::locked), false},
        {"send, another pairing generation", send, answer([](auto &r) { r.pairingGeneration = 8; }), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // matches() is asked directly, without validate(), so a row is about belonging together
        // and not about validity.
        EXPECT_EQ(row.response.matches(row.request), row.matches);
    }
}

// ---- Invalidation -------------------------------------------------------------------------------------

AssistantWatchRelayInvalidateRequest invalidation(const QString &connectionID = QStringLiteral("pair/1"))
{
    // As with the response, the schema version is left at the type's default. The slash in the
    // default connection id is there for the escape that the writer puts before it.
    AssistantWatchRelayInvalidateRequest value;
    value.requestID = requestID;
    value.pairingGeneration = 7;
    value.connectionID = connectionID;
    value.reason = Reason::accountChanged;
    return value;
}

TEST(AssistantWatchRelayInvalidateRequest, WritesFieldOrderWithEscapedSlashes)
{
    const QByteArray bytes = invalidation().encoded();
    // The backslash before the slash is a real byte of the output, as the raw string does not
    // process it. The keys stand in a fixed order, starting with schemaVersion, and are not sorted
    // as in the other two messages.
    EXPECT_EQ(bytes,
              QByteArray(R"({"schemaVersion":1,"requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8",)"
                         R"("pairingGeneration":7,"connectionID":"pair\/1","reason":"accountChanged"})"));
    // Reading undoes the escape, so the connection id comes back with a bare slash.
    EXPECT_EQ(AssistantWatchRelayInvalidateRequest::decode(bytes), invalidation());
    // Sorted keys, a bare "/" and a lower-case UUID read the same.
    EXPECT_EQ(AssistantWatchRelayInvalidateRequest::decode(
                  R"({"connectionID":"pair/1","pairingGeneration":7,"reason":"accountChanged",)"
                  R"("requestID":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","schemaVersion":1})"),
              invalidation());
}

// The first table goes through the writer and reads valid results back; the second feeds altered
// bytes to the reader. Together they show that the field rules hold in both directions and that
// the size limit of 1024 bytes does too.
TEST(AssistantWatchRelayInvalidateRequest, WriterAndReaderRules)
{
    // Applies the edit to a fresh valid invalidation, so a row has one fault.
    const auto edited = [](std::function<void(AssistantWatchRelayInvalidateRequest &)> edit) {
        AssistantWatchRelayInvalidateRequest value = invalidation();
        edit(value);
        return value;
    };
    const struct {
        const char *name;
        AssistantWatchRelayInvalidateRequest value;
        Outcome expected;
    } rows[] = {
        {"a connection id with a tab, which a request refuses", invalidation(QStringLiteral("pair\t1")),
         Outcome::accepted},
        {"an empty connection id", invalidation(QString()), Outcome::invalidRequest},
        {"a connection id of 256 bytes", invalidation(repeated(u'c', 256)), Outcome::accepted},
        {"a connection id of 257 bytes", invalidation(repeated(u'c', 257)), Outcome::invalidRequest},
        {"256 slashes, 512 bytes once escaped", invalidation(repeated(u'/', 256)), Outcome::accepted},
        {"256 control characters, 1536 bytes once escaped", invalidation(repeated(QChar(1), 256)),
         Outcome::payloadTooLarge},
        {"pairing generation 0", edited([](auto &v) { v.pairingGeneration = 0; }), Outcome::invalidRequest},
        {"pairing generation 2^53 - 1", edited([](auto &v) { v.pairingGeneration = largestGeneration; }),
         Outcome::accepted},
        {"pairing generation 2^53", edited([](auto &v) { v.pairingGeneration = largestGeneration + 1; }),
         Outcome::invalidRequest},
        {"schema version 2", edited([](auto &v) { v.schemaVersion = 2; }), Outcome::invalidRequest},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outcomeOf([&] { row.value.encoded(); }), row.expected);
        // The accepted rows include the tab and the 256 slashes, so this also checks that escaped
        // text is restored in full.
        if (row.expected == Outcome::accepted) {
            EXPECT_EQ(AssistantWatchRelayInvalidateRequest::decode(row.value.encoded()), row.value);
        }
    }

    // The alterations start from the writer's own bytes, so the slash in the connection id is
    // already escaped and a row has to search for it in that form.
    const QByteArray written = invalidation().encoded();
    const auto with = [&](const char *from, const char *to) {
        QByteArray bytes = written;
        // Guards the rows against a change in the writer: a missing `from` would leave the bytes
        // valid and the row without meaning.
        EXPECT_TRUE(bytes.contains(from)) << from;
        return bytes.replace(from, to);
    };
    // Padding is done with spaces, which JSON allows at the end, so the step from 1024 to 1025
    // bytes changes nothing but the size. An empty connection id or a generation of 0 can be read
    // and breaks a rule, hence invalidRequest. -7 does not fit the unsigned field, so it already
    // fails as a decodingError.
    const struct {
        const char *name;
        QByteArray bytes;
        Outcome expected;
    } readerRows[] = {
        {"1025 bytes", written + QByteArray(1025 - written.size(), ' '), Outcome::payloadTooLarge},
        {"1024 bytes", written + QByteArray(1024 - written.size(), ' '), Outcome::accepted},
        {"no reason", with(R"(,"reason":"accountChanged")", ""), Outcome::decodingError},
        {"a reason of no case", with("accountChanged", "expired"), Outcome::decodingError},
        {"an empty connection id", with(R"(pair\/1)", ""), Outcome::invalidRequest},
        {"pairing generation 0", with(":7,", ":0,"), Outcome::invalidRequest},
        {"a negative pairing generation", with(":7,", ":-7,"), Outcome::decodingError},
    };
    for (const auto &row : readerRows) {
        SCOPED_TRACE(row.name);
        // The decoded value is dropped; what counts is whether decode() throws and with which
        // failure.
        EXPECT_EQ(outcomeOf([&] { AssistantWatchRelayInvalidateRequest::decode(row.bytes); }), row.expected);
    }
}

} // namespace
