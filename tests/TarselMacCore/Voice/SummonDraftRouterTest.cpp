/*
 * Checks how spoken words find their way into a conversation, without any controller. A fleet
 * gives the list of possible targets, and routing joins carried and new words and picks a draft, a
 * chooser, a refusal or nothing from the sign-in state, the open conversation and that list. A
 * pick in the chooser ends in the same kind of draft, with the same rule for adding to existing
 * text. The sentences shown for dictation failures are checked as well.
 */
#include "TarselMacCore/Voice/SummonDraftRouter.h"

#include "Platform/PlatformWords.h"
#include "ZuzodozizOrir/Models/Fleet.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
namespace R = SummonDraftRoutes;
using Reason = R::Unavailable::Reason;

namespace {

// These match the targets that the small fleet below produces, so one set of values serves both
// the list test and the routing tests.
const SummonDraftTarget ada{u"t-ada"_qs, u"Ada"_qs, false};
const SummonDraftTarget bo{u"t-bo"_qs, u"Bo"_qs, false};
const SummonDraftTarget ops{u"t-ops"_qs, u"Ops"_qs, true};

TEST(SummonDraftTarget, offersVisibleTeammatesInOrderThenRooms)
{
    ZuzodozizOrir::Fleet fleet;
    const auto bot = [](const char16_t *thread, const char16_t *name, std::optional<bool> hidden) {
        ZuzodozizOrir::Bot b;
        b.threadId = QString::fromUtf16(thread);
        b.name = QString::fromUtf16(name);
        b.hidden = hidden;
        return b;
    };
    // Cy is hidden and stands between two visible teammates, so the result shows that he is left
    // out and the others keep their order. Rooms follow with their room flag set.
    fleet.bots = {bot(u"t-ada", u"Ada", std::nullopt), bot(u"t-cy", u"Cy", true), bot(u"t-bo", u"Bo", false)};
    ZuzodozizOrir::Room room;
    room.threadId = u"t-ops"_qs;
    room.name = u"Ops"_qs;
    fleet.groups = {room};
    EXPECT_EQ(SummonDraftTarget::candidates(fleet), (QList<SummonDraftTarget>{ada, bo, ops}));
}

TEST(SummonDraftRouter, routesByTextSignInSelectionAndCandidates)
{
    struct Case {
        const char *name;
        QString transcript;
        QString carried;
        QString draft;
        std::optional<QString> selected;
        bool signedIn;
        QList<SummonDraftTarget> candidates;
        SummonDraftRoute route;
    };
    const QList<SummonDraftTarget> all{ada, bo, ops};
    // The rows fix the order of the checks. Blank text comes first, so it gives nothing heard even
    // when signed out. Being signed out comes next and wins over a valid selection, with the words
    // handed back. Then the selected thread must be among the candidates; a hidden teammate is
    // not, so the user chooses, or is told there are no conversations when the list is empty. A
    // single candidate is still offered as a choice and never taken unasked.
    const Case cases[] = {
        {"carried and new words joined by one space",
         u"  and more \n"_qs,
         u"  first part "_qs,
         {},
         u"t-ada"_qs,
         true,
         all,
         R::Draft{ada, u"first part and more"_qs}},
        {"blank signed in", u" \n"_qs, u"  "_qs, {}, u"t-ada"_qs, true, all, R::NothingHeard{}},
        {"blank signed out", {}, {}, {}, std::nullopt, false, {}, R::NothingHeard{}},
        {"signed out with a selection",
         u"hello"_qs,
         {},
         {},
         u"t-ada"_qs,
         false,
         all,
         R::Unavailable{u"hello"_qs, Reason::signedOut}},
        {"hidden teammate selected", u"hello"_qs, {}, {}, u"t-cy"_qs, true, all, R::Choose{u"hello"_qs, all}},
        {"hidden teammate selected and nobody else",
         u"hello"_qs,
         {},
         {},
         u"t-cy"_qs,
         true,
         {},
         R::Unavailable{u"hello"_qs, Reason::noConversations}},
        {"selected room",
         u"hello"_qs,
         {},
         u"plan:"_qs,
         u"t-ops"_qs,
         true,
         all,
         R::Draft{ops, u"plan:\nhello"_qs}},
        {"one candidate, nothing selected",
         u"hello"_qs,
         {},
         {},
         std::nullopt,
         true,
         {bo},
         R::Choose{u"hello"_qs, {bo}}},
        {"only carried text", {}, u"kept"_qs, {}, u"t-bo"_qs, true, all, R::Draft{bo, u"kept"_qs}},
    };
    for (const Case &c : cases) {
        // The arguments keep the new words and the carried words apart. The route trims both and
        // joins them with one space, so "  first part " and "  and more \n" become "first part and
        // more".
        EXPECT_EQ(
            SummonDraftRouter::route(c.transcript, c.carried, c.draft, c.selected, c.signedIn, c.candidates),
            c.route)
            << c.name;
    }
}

TEST(SummonDraftRouter, appendsOnANewLineAndReplacesABlankDraft)
{
    struct Case {
        QString existing;
        QString result;
    };
    // A blank draft is replaced, so no empty lines end up above the words. Otherwise one line
    // break separates old from new, and a draft that already ends in a newline gets no second one.
    const Case cases[] = {
        {{}, u"new"_qs},
        {u"  \n \n "_qs, u"new"_qs},
        {u"Hi Ada,"_qs, u"Hi Ada,\nnew"_qs},
        {u"Hi Ada,\n"_qs, u"Hi Ada,\nnew"_qs},
        // Trailing spaces of the draft are the user's: kept as they are.
        {u"Hi  "_qs, u"Hi  \nnew"_qs},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SummonDraftRouter::append(u"new"_qs, c.existing), c.result) << c.existing.toStdString();

    // Picking from the chooser trims the words and adds them under the existing draft, just as a
    // direct route does.
    EXPECT_EQ(SummonDraftRouter::chose(bo, u"  yes \n"_qs, u"draft"_qs),
              SummonDraftRoute(R::Draft{bo, u"draft\nyes"_qs}));
    // Blank words leave the draft alone even after a conversation was picked.
    EXPECT_EQ(SummonDraftRouter::chose(bo, u" \n"_qs, u"draft"_qs), SummonDraftRoute(R::NothingHeard{}));
}

TEST(SummonDictationCopy, aSentenceForEveryFailureCode)
{
    struct Case {
        const char16_t *code;
        QString sentence;
        bool privacy;
    };
    using Platform::PlatformWords::local;
    // An unknown code falls back to the sentence for a recognition error, so a new failure code
    // still tells the user something. The privacy flag is true for the two missing permissions
    // alone, because those are settled in the privacy settings. Sentences that name the Mac or its
    // settings go through the rewording function, so the same table holds on other desktops.
    const Case cases[] = {
        {u"speech-not-authorized",
         local(u"Tarsel needs Speech Recognition permission. Turn it on in System Settings \u2192 Privacy & "
               u"Security \u2192 Speech Recognition."_qs),
         true},
        {u"mic-not-authorized",
         local(u"Tarsel needs microphone access. Turn it on in System Settings \u2192 Privacy & Security "
               u"\u2192 "
               u"Microphone."_qs),
         true},
        {u"on-device-unavailable",
         local(u"On-device dictation isn't available for your language on this Mac. Tarsel never sends your "
               u"voice to a server, so dictation is off. Add a dictation language in System Settings \u2192 "
               u"Keyboard \u2192 Dictation."_qs),
         false},
        {u"recognizer-unavailable",
         u"Speech recognition isn't available right now. Try again in a moment."_qs, false},
        {u"mic-failed", u"Tarsel couldn't open the microphone. Check that an input device is connected."_qs,
         false},
        {u"recognition-error", u"Dictation stopped unexpectedly. Nothing was sent. Try again."_qs, false},
        {u"something-new", u"Dictation stopped unexpectedly. Nothing was sent. Try again."_qs, false},
    };
    for (const Case &c : cases) {
        const QString code = QString::fromUtf16(c.code);
        EXPECT_EQ(SummonDictationCopy::message(code), c.sentence) << code.toStdString();
        EXPECT_EQ(SummonDictationCopy::opensPrivacySettings(code), c.privacy) << code.toStdString();
    }
#if !defined(Q_OS_MACOS)
    // The table rewords its own expectations, so this literal text is what proves that "on this
    // Mac" changes on other systems.
    EXPECT_TRUE(SummonDictationCopy::message(u"on-device-unavailable"_qs).contains(u"on this computer"_qs));
#endif
}

} // namespace
