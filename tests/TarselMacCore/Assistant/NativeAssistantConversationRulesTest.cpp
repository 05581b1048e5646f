// The rules of Ask Tarsel's conversation that need no session: the message limit's sentence, branch heads
// and the shown branch, the parent of a new message, the history sent for a reply, the provider choice and
// when sending or asking again is allowed.
#include "TarselMacCore/Assistant/NativeAssistantConversationRules.h"
#include "TarselMacCore/Assistant/NativeAssistantConversationError.h"
#include "TarselMacCore/Assistant/NativeAssistantMessageLimit.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TarselMacCore::NativeAssistantConversationRules;
using ZuzodozizOrir::AssistantConversationEvent;
using ZuzodozizOrir::AssistantConversationRole;
using ZuzodozizOrir::AssistantOpaqueID;

namespace {

const AssistantOpaqueID thread = AssistantOpaqueID::generate();

Record record(AssistantConversationRole role, QString text, const QList<const Record *> &parents = {},
              quint32 version = 1, bool legacyJSON = false)
{
    const AssistantOpaqueID eventID = AssistantOpaqueID::generate();
    QList<AssistantOpaqueID> parentIDs;
    for (const Record *parent : parents)
        parentIDs << parent->eventID;
    return Record{
        thread, eventID, version, legacyJSON,
        AssistantConversationEvent::make(role, parentIDs, 1'700'000'000'000, std::move(text), eventID)};
}

Record user(QString text, const QList<const Record *> &parents = {})
{
    return record(AssistantConversationRole::user, std::move(text), parents);
}

Record reply(QString text, const QList<const Record *> &parents = {})
{
    return record(AssistantConversationRole::assistant, std::move(text), parents);
}

QString id(const Record &record)
{
    return record.eventID.rawValue();
}

// A chain of `count` short messages, user and assistant in turn, ending with the user's.
QList<Record> chain(int count, const QString &text = QStringLiteral("hi"))
{
    QList<Record> records;
    for (int i = 0; i < count; ++i) {
        const bool userTurn = (count - 1 - i) % 2 == 0;
        const QList<const Record *> parents =
            records.isEmpty() ? QList<const Record *>{} : QList<const Record *>{&records.last()};
        records << record(userTurn ? AssistantConversationRole::user : AssistantConversationRole::assistant,
                          text, parents);
    }
    return records;
}

NativeAssistantConversationError::Kind thrownKind(const std::function<void()> &run)
{
    try {
        run();
    } catch (const NativeAssistantConversationError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "nothing was thrown";
    return NativeAssistantConversationError::Kind::branchSelectionRequired;
}

} // namespace

TEST(NativeAssistantMessageLimit, TellsByHowManyBytesOfTheTextAsTypedTheDraftIsOver)
{
    const struct {
        QString text;
        std::optional<QString> message;
    } cases[] = {
        {QString(), std::nullopt},
        {QString(16'384, u'a'), std::nullopt},
        {QString(16'385, u'a'), u"Shorten this message by 1 byte to send (16 KB maximum)."_qs},
        {QString(16'386, u'a'), u"Shorten this message by 2 bytes to send (16 KB maximum)."_qs},
        {QString(20'000, u'a'), u"Shorten this message by 3616 bytes to send (16 KB maximum)."_qs},
        // Counted before any trimming: a trailing space is a byte too.
        {QString(16'384, u'a') + u' ', u"Shorten this message by 1 byte to send (16 KB maximum)."_qs},
        // Each character with all its UTF-8 bytes: 5,462 of three bytes are 16,386.
        {QString(5'462, QChar(0x20AC)), u"Shorten this message by 2 bytes to send (16 KB maximum)."_qs},
        // Four bytes for a character outside the basic plane.
        {QString(4'096, QChar(0x20AC)) + QString::fromUcs4(U"\U0001F600", 1) + QString(4'096, u'a'),
         u"Shorten this message by 4 bytes to send (16 KB maximum)."_qs},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(NativeAssistantMessageLimit::overflowMessage(row.text), row.message) << row.text.size();
        EXPECT_EQ(NativeAssistantMessageLimit::fits(row.text), !row.message) << row.text.size();
    }
}

TEST(NativeAssistantConversationRules, HeadsAndTheShownBranchFollowTheGraphAndNeverPickBetweenTwoHeads)
{
    EXPECT_TRUE(branchHeads({}).isEmpty());
    EXPECT_EQ(chooseBranch({}, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(loadNotice(0, false, false), std::nullopt);

    // A linear conversation: one head, chosen without a preference.
    const QList<Record> linear = chain(3);
    ASSERT_EQ(branchHeads(linear).size(), 1);
    EXPECT_EQ(id(branchHeads(linear).first()), id(linear.last()));
    EXPECT_EQ(chooseBranch(branchHeads(linear), std::nullopt, std::nullopt), id(linear.last()));

    // Records that name no parent are all heads; two devices answering one message make two heads.
    const Record question = user(u"Plan my week"_qs);
    const Record here = reply(u"Here is a plan"_qs, {&question});
    const Record there = reply(u"Another plan"_qs, {&question});
    const QList<Record> forked{question, here, there};
    const QList<Record> heads = branchHeads(forked);
    ASSERT_EQ(heads.size(), 2);
    EXPECT_EQ(id(heads[0]), id(here));
    EXPECT_EQ(id(heads[1]), id(there));
    EXPECT_EQ(branchHeads({user(u"a"_qs), user(u"b"_qs)}).size(), 2);

    EXPECT_EQ(chooseBranch(heads, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(loadNotice(heads.size(), false, false), concurrentBranchesNotice);
    // An earlier choice that is still a head stays, without a notice.
    EXPECT_EQ(chooseBranch(heads, std::nullopt, id(there)), id(there));
    EXPECT_EQ(loadNotice(heads.size(), true, false), std::nullopt);
    // A preferred id wins when it is a head; one that is not (the question) is ignored.
    EXPECT_EQ(chooseBranch(heads, id(here), id(there)), id(here));
    EXPECT_EQ(chooseBranch(heads, id(question), id(there)), id(there));
    EXPECT_EQ(chooseBranch(heads, id(question), std::nullopt), std::nullopt);
    // A choice that is no longer a head (a reply came after it) falls to the only head.
    EXPECT_EQ(chooseBranch(branchHeads(linear), std::nullopt, id(linear.first())), id(linear.last()));

    // Only a version-1 JSON record is legacy, and its notice wins over the branch notice.
    QList<Record> withLegacy = forked;
    withLegacy << record(AssistantConversationRole::user, u"old"_qs, {}, 1, true);
    EXPECT_TRUE(hasLegacyEvents(withLegacy));
    EXPECT_FALSE(hasLegacyEvents({record(AssistantConversationRole::user, u"v2"_qs, {}, 2, true),
                                  record(AssistantConversationRole::user, u"segment"_qs, {}, 1, false)}));
    EXPECT_EQ(loadNotice(2, false, true), legacyEventsNotice);
    EXPECT_EQ(loadNotice(1, true, true), legacyEventsNotice);
}

TEST(NativeAssistantConversationRules, ANewMessageFollowsTheChosenOrOnlyHeadAndNeverGuesses)
{
    EXPECT_EQ(selectUnambiguousHead({}, std::nullopt), std::nullopt);
    const QList<Record> linear = chain(2);
    EXPECT_EQ(id(*selectUnambiguousHead(linear, std::nullopt)), id(linear.last()));

    const Record question = user(u"Plan my week"_qs);
    const Record here = reply(u"Here is a plan"_qs, {&question});
    const Record there = reply(u"Another plan"_qs, {&question});
    const QList<Record> forked{question, here, there};
    EXPECT_EQ(id(*selectUnambiguousHead(forked, id(there))), id(there));
    EXPECT_EQ(thrownKind([&] { selectUnambiguousHead(forked, std::nullopt); }),
              NativeAssistantConversationError::Kind::branchSelectionRequired);
    // A chosen id that is no longer a head (another device answered meanwhile) is no choice at all.
    EXPECT_EQ(thrownKind([&] { selectUnambiguousHead(forked, id(question)); }),
              NativeAssistantConversationError::Kind::branchSelectionRequired);
}

TEST(NativeAssistantConversationRules, TheContextForAReplyIsTheNewestPartOfTheBranchWithinItsBudget)
{
    using Kind = NativeAssistantConversationError::Kind;
    EXPECT_EQ(thrownKind([] { boundedInferenceContext({}); }), Kind::messageTooLarge);
    EXPECT_EQ(thrownKind([] {
                  boundedInferenceContext({user(u"q"_qs), reply(u"a"_qs)});
              }),
              Kind::messageTooLarge);
    EXPECT_EQ(thrownKind([] { boundedInferenceContext({user(QString(16'385, u'a'))}); }),
              Kind::messageTooLarge);

    // Twenty short records give the last sixteen, in order, ending with the user's message.
    const QList<Record> twenty = chain(20);
    const QList<Record> kept = boundedInferenceContext(twenty);
    EXPECT_EQ(kept, twenty.mid(4));

    // 16,384 + 64 and 8,064 + 64 make exactly the budget: both go; one byte more and only the last does.
    const auto lastTwo = [](int olderBytes) {
        const Record older = reply(QString(olderBytes, u'b'));
        const Record last = user(QString(16'384, u'a'), {&older});
        return boundedInferenceContext({older, last}).size();
    };
    EXPECT_EQ(lastTwo(8'064), 2);
    EXPECT_EQ(lastTwo(8'065), 1);

    // A large record in the middle ends the walk there, even with small records before it.
    QList<Record> history = chain(3);
    history.insert(1, reply(QString(24'500, u'c')));
    const QList<Record> cut = boundedInferenceContext(history);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_EQ(cut, history.mid(2));
}

TEST(NativeAssistantConversationRules, TheChosenProviderAndModelSurviveANewListOnlyWhileListed)
{
    const NativeAssistantProvider first{
        u"i1"_qs, u"openai"_qs, u"First"_qs, u"m2"_qs, {{u"m1"_qs, u"One"_qs}, {u"m2"_qs, u"Two"_qs}}};
    const NativeAssistantProvider second{u"i2"_qs,
                                         u"anthropic"_qs,
                                         u"Second"_qs,
                                         u"gone"_qs,
                                         {{u"s1"_qs, u"S one"_qs}, {u"s2"_qs, u"S two"_qs}}};
    EXPECT_EQ(preferredModelID(first), u"m2"_qs);
    // A default model the provider does not offer: its first model.
    EXPECT_EQ(preferredModelID(second), u"s1"_qs);
    EXPECT_EQ(preferredModelID({u"i3"_qs, u"x"_qs, u"None"_qs, u"m"_qs, {}}), std::nullopt);

    const QList<NativeAssistantProvider> both{first, second};
    const struct {
        ProviderChoice current;
        QList<NativeAssistantProvider> providers;
        ProviderChoice expected;
    } cases[] = {
        {{}, {}, {}},
        {{u"i2"_qs, u"s2"_qs}, {}, {u"i2"_qs, u"s2"_qs}},
        {{}, both, {u"i1"_qs, u"m2"_qs}},
        {{u"i2"_qs, u"s2"_qs}, both, {u"i2"_qs, u"s2"_qs}},
        {{u"i2"_qs, u"gone"_qs}, both, {u"i2"_qs, u"s1"_qs}},
        {{u"i2"_qs, std::nullopt}, both, {u"i2"_qs, u"s1"_qs}},
        // The chosen provider left the list: the first one and its preferred model.
        {{u"i9"_qs, u"s2"_qs}, {second, first}, {u"i2"_qs, u"s1"_qs}},
    };
    for (const auto &row : cases) {
        const ProviderChoice choice = defaultProviderChoice(row.providers, row.current);
        EXPECT_EQ(choice, row.expected) << row.current.providerID.value_or(u"-"_qs).toStdString();
    }
    EXPECT_EQ(selectedProvider(both, u"i2"_qs), &both[1]);
    EXPECT_EQ(selectedProvider(both, std::nullopt), nullptr);
    EXPECT_EQ(selectedModel(&both[1], u"s2"_qs)->label, u"S two"_qs);
    EXPECT_EQ(selectedModel(&both[1], u"m1"_qs), nullptr);
    EXPECT_EQ(selectedModel(nullptr, u"m1"_qs), nullptr);
}

TEST(NativeAssistantConversationRules, SendingAndAskingAgainExcludeEachOther)
{
    const Record question = user(u"Plan my week"_qs);
    const Record answer = reply(u"Here is a plan"_qs, {&question});
    Readiness usable;
    usable.ready = true;
    usable.didSyncDrive = true;
    usable.hasProviderAndModel = true;
    usable.headCount = 1;
    usable.selectedBranchID = id(answer);
    usable.selectedHeadRole = headRole(branchHeads({question, answer}), id(answer));
    ASSERT_EQ(usable.selectedHeadRole, AssistantConversationRole::assistant);
    EXPECT_TRUE(canSend(usable, u"Thanks"_qs));
    EXPECT_TRUE(canSend(usable, QString()));
    EXPECT_TRUE(canSend(usable, QString(16'384, u'a')));
    EXPECT_FALSE(canSend(usable, QString(16'385, u'a')));
    EXPECT_FALSE(canSend(usable, QString(5'462, QChar(0x20AC))));
    EXPECT_FALSE(canRetryReply(usable));

    // Each missing condition alone keeps both closed.
    const std::function<void(Readiness &)> breaks[] = {
        [](Readiness &r) { r.ready = false; },          [](Readiness &r) { r.didSyncDrive = false; },
        [](Readiness &r) { r.isSending = true; },       [](Readiness &r) { r.hasProviderAndModel = false; },
        [](Readiness &r) { r.hasLegacyEvents = true; },
    };
    for (const auto &bend : breaks) {
        Readiness changed = usable;
        bend(changed);
        EXPECT_FALSE(canSend(changed, u"Thanks"_qs));
        changed.selectedHeadRole = AssistantConversationRole::user;
        EXPECT_FALSE(canRetryReply(changed));
    }

    // Two heads with no choice: neither; with a choice, sending is open again.
    Readiness forked = usable;
    forked.headCount = 2;
    forked.selectedBranchID.reset();
    forked.selectedHeadRole.reset();
    EXPECT_FALSE(canSend(forked, u"Thanks"_qs));
    EXPECT_FALSE(canRetryReply(forked));
    forked.selectedBranchID = id(answer);
    forked.selectedHeadRole = AssistantConversationRole::assistant;
    EXPECT_TRUE(canSend(forked, u"Thanks"_qs));

    // The branch ends in the user's message: only asking again, whatever the draft.
    Readiness unanswered = usable;
    unanswered.selectedBranchID = id(question);
    unanswered.selectedHeadRole = headRole(branchHeads({question}), id(question));
    EXPECT_TRUE(canRetryReply(unanswered));
    EXPECT_FALSE(canSend(unanswered, u"Thanks"_qs));
    EXPECT_FALSE(canSend(unanswered, QString()));
    // A selection no head has any more asks nothing again.
    unanswered.selectedHeadRole = headRole(branchHeads({question, answer}), id(question));
    EXPECT_EQ(unanswered.selectedHeadRole, std::nullopt);
    EXPECT_FALSE(canRetryReply(unanswered));
}

TEST(NativeAssistantConversationRules, AVoiceDraftIsTakenOneAtATimeAndItsDeviceAlwaysHearsBack)
{
    EXPECT_EQ(adoptButtonTitle(QString()), u"Use draft"_qs);
    EXPECT_EQ(adoptButtonTitle(u"  "_qs), u"Replace draft"_qs);
    EXPECT_EQ(adoptButtonTitle(u"typed"_qs), u"Replace draft"_qs);
    EXPECT_TRUE(canAdoptVoiceDraft(false, false, false));
    EXPECT_FALSE(canAdoptVoiceDraft(true, false, false));
    EXPECT_FALSE(canAdoptVoiceDraft(false, true, false));
    EXPECT_FALSE(canAdoptVoiceDraft(false, false, true));
    EXPECT_EQ(voiceDraftAdoptedNotice(u"Ada's phone"_qs),
              u"Voice text came from Ada's phone. Review it, then press Send to ask Tarsel."_qs);

    // The reply handed back is the newest assistant record that was not there before the send.
    const Record question = user(u"What is next?"_qs);
    const Record earlier = reply(u"Earlier answer"_qs, {&question});
    const Record followUp = user(u"And then?"_qs, {&earlier});
    const QSet<QString> noted{id(earlier)};
    EXPECT_EQ(newAssistantReply({question, earlier, followUp}, noted), std::nullopt);
    const Record answer = reply(u"Then lunch"_qs, {&followUp});
    const Record fromElsewhere = reply(u"Synced from the phone"_qs, {&followUp});
    EXPECT_EQ(id(*newAssistantReply({question, earlier, followUp, answer}, noted)), id(answer));
    EXPECT_EQ(id(*newAssistantReply({question, earlier, followUp, answer, fromElsewhere}, noted)),
              id(fromElsewhere));

    // A reply the link cannot carry is cut at a whole character, within its limit, and marked.
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const struct {
        QString reply;
        QString expected;
    } cases[] = {
        {u"Then lunch"_qs, u"Then lunch"_qs},
        {QString(8'192, u'a'), QString(8'192, u'a')},
        {QString(8'193, u'a'), QString(8'189, u'a') + u"…"_qs},
        // The family emoji (18 bytes, five scalars) would pass the limit: it goes whole or not at all.
        {QString(8'180, u'a') + family + u"tail"_qs, QString(8'180, u'a') + u"…"_qs},
        {QString(8'171, u'a') + family + u"tail"_qs, QString(8'171, u'a') + family + u"…"_qs},
    };
    for (const auto &row : cases) {
        const QString handed = voiceReplyText(row.reply);
        EXPECT_EQ(handed, row.expected) << row.reply.size();
        EXPECT_LE(handed.toUtf8().size(), voiceReplyByteLimit);
    }
}

namespace {

TEST(NativeAssistantBranchLabelTest, OneLineCutAfterFiftySixUserPerceivedCharacters)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    struct Case {
        const char *name;
        Record head;
        QString label;
    };
    const QList<Case> cases{
        {"assistant, short", reply(QStringLiteral("Sure")), QStringLiteral("Tarsel: Sure")},
        {"user, line feeds become spaces, a carriage return stays", user(QStringLiteral("a\nb\r\nc")),
         QStringLiteral("You: a b\r c")},
        {"exactly 56 stays whole", user(QString(56, u'x')), QStringLiteral("You: ") + QString(56, u'x')},
        {"57 is cut to 56 and an ellipsis", user(QString(57, u'x')),
         QStringLiteral("You: ") + QString(56, u'x') + QChar(0x2026)},
        // A family emoji is one character of several scalars: the cut never splits it.
        {"graphemes, not code units", reply(family.repeated(57)),
         QStringLiteral("Tarsel: ") + family.repeated(56) + QChar(0x2026)},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(branchLabel(row.head), row.label);
    }
}

} // namespace

namespace {

QStringList texts(const std::optional<QList<Record>> &records)
{
    QStringList list;
    for (const Record &record : records.value_or(QList<Record>{}))
        list << record.message.text();
    return list;
}

TEST(NativeAssistantCausalAncestryTest, AncestorsComeFirstAlongTheFirstParentAndOtherBranchesStayOut)
{
    const Record a = user(QStringLiteral("a"));
    const Record b = reply(QStringLiteral("b"), {&a});
    const Record c = reply(QStringLiteral("c"), {&a});
    const Record merged = user(QStringLiteral("d"), {&b, &c});
    const Record mergedOtherWay = user(QStringLiteral("e"), {&c, &b});
    const Record elsewhere = reply(QStringLiteral("x"), {&b});
    // Listed out of causal order, as a store hands them over.
    const QList<Record> records{merged, elsewhere, c, mergedOtherWay, b, a};
    EXPECT_EQ(texts(causalAncestry(records, id(merged))), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(texts(causalAncestry(records, id(mergedOtherWay))), QStringList({"a", "c", "b", "e"}));
    EXPECT_EQ(texts(causalAncestry(records, id(elsewhere))), QStringList({"a", "b", "x"}));
    EXPECT_EQ(texts(causalAncestry(records, id(a))), QStringList{"a"});
}

TEST(NativeAssistantCausalAncestryTest, AnUnknownHeadAMissingAncestorOrACycleGivesNothing)
{
    const Record a = user(QStringLiteral("a"));
    const Record b = reply(QStringLiteral("b"), {&a});
    EXPECT_FALSE(causalAncestry({a, b}, QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA")).has_value());
    EXPECT_FALSE(causalAncestry({b}, id(b)).has_value()) << "its parent was never read";

    // Two records naming each other.
    const AssistantOpaqueID first = AssistantOpaqueID::generate();
    const AssistantOpaqueID second = AssistantOpaqueID::generate();
    const Record one{thread, first, 1, false,
                     AssistantConversationEvent::make(AssistantConversationRole::user, {second}, 1,
                                                      QStringLiteral("1"), first)};
    const Record two{thread, second, 1, false,
                     AssistantConversationEvent::make(AssistantConversationRole::user, {first}, 2,
                                                      QStringLiteral("2"), second)};
    EXPECT_FALSE(causalAncestry({one, two}, id(one)).has_value());
}

} // namespace
