/*
 * Drives the summon controller through fake hot keys, dictation, composer and timers, with a clock
 * the tests set by hand. A press starts dictation, the release asks it to finish, and the final
 * text goes to a draft, a chooser or a notice, read back here as the panel's state. Time moves
 * when a test sets the clock and then fires a timer, in that order, because the controller
 * compares the clock with its deadline. Fakes and stored preferences outlive a rebuilt controller,
 * so what they hold carries over.
 */
#include "TarselMacCore/Voice/SummonController.h"

#include "VoiceFakes.h"

#include "Platform/PlatformWords.h"
#include "Platform/Preferences.h"
#include "TarselMacCore/Voice/SummonDraftRouter.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace VoiceFakes;
namespace P = SummonPanelStates;
using Kind = Platform::GlobalHotKeys::Kind;

namespace {

constexpr quint32 space = 49, esc = 53, option = SummonShortcut::option;
// The last field marks a room. Ops is the room here, which matters because words are never sent
// straight into one on release.
const SummonDraftTarget ada{u"t-ada"_qs, u"Ada"_qs, false};
const SummonDraftTarget bo{u"t-bo"_qs, u"Bo"_qs, false};
const SummonDraftTarget ops{u"t-ops"_qs, u"Ops"_qs, true};

class SummonControllerTest : public ::testing::Test {
protected:
    void SetUp() override { make(); }

    // Builds a new controller over the same fakes. The old one goes first and the timer list is
    // emptied, so that the new controller's timers take places 0 to 2 again, which tick(), hide()
    // and watchdog() rely on.
    void make()
    {
        controller.reset();
        timers.made.clear();
        SummonController::Services services;
        services.hotKeys = hotKeys;
        services.dictation = dictation;
        // The clock reads the fixture's field at every call, so assigning to it moves the
        // controller's time at once.
        services.clock = [this] { return now; };
        services.timers = timers.factory();
        controller = std::make_unique<SummonController>(composer, defaults, std::move(services));
        controller->onQuickChat = [this] { ++quickChats; };
        // Activation has to come before the sync, since a sync on an inactive controller registers
        // nothing.
        controller->setActive(true);
        controller->syncShortcutRegistration();
    }

    // These three accessors depend on the order in which the controller asks the factory for its
    // timers. Changing that order makes the tests fire the wrong one.
    FakeTimer &tick() { return *timers.made[0]; }
    FakeTimer &hide() { return *timers.made[1]; }
    FakeTimer &watchdog() { return *timers.made[2]; }

    // The clock is set to the event's own time first, so that the controller never sees a key
    // event from another moment. A failed ASSERT leaves this helper but not the calling test,
    // which goes on.
    void press(double t)
    {
        now = t;
        ASSERT_TRUE(hotKeys->send(space, option, Kind::pressed, t));
    }
    void release(double t)
    {
        now = t;
        ASSERT_TRUE(hotKeys->send(space, option, Kind::released, t));
    }
    void escape() { ASSERT_TRUE(hotKeys->send(esc, 0, Kind::pressed, now)); }
    // Holds the shortcut for a second while the words are heard, lets go, and the recogniser finishes.
    void hold(const QString &words, double at = 10)
    {
        press(at);
        dictation->partial(words);
        release(at + 1);
        dictation->final(words);
    }
    // Changes one preference and keeps the rest. It goes through update(), so the value is also
    // stored and a later make() starts with it.
    void setSendOnRelease(bool on)
    {
        SummonPreferences preferences = controller->preferences();
        preferences.sendOnRelease = on;
        controller->update(preferences);
    }

    std::shared_ptr<FakeHotKeys> hotKeys = std::make_shared<FakeHotKeys>();
    std::shared_ptr<FakeDictation> dictation = std::make_shared<FakeDictation>();
    // Starts with Ada's conversation open. Tests that want the chooser clear the selection, and
    // those that want a refusal sign out.
    std::shared_ptr<FakeComposer> composer = [] {
        auto c = std::make_shared<FakeComposer>();
        c->offered = {ada, bo, ops};
        c->selected = u"t-ada"_qs;
        return c;
    }();
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    FakeTimers timers;
    double now = 0;
    int quickChats = 0;
    // Declared last so that it is destroyed first: its callbacks capture the fixture and use the
    // clock, the counter and the timers above.
    std::unique_ptr<SummonController> controller;
};

TEST_F(SummonControllerTest, registersTheShortcutOnlyWhileActiveEnabledAndNotSuspended)
{
    EXPECT_TRUE(hotKeys->has(space, option));
    EXPECT_EQ(controller->registrationProblem(), std::nullopt);

    controller->setSuspended(true);
    controller->cancelEverything();
    controller->syncShortcutRegistration();
    // The whole set must be empty, so this also covers Esc and not just the shortcut.
    EXPECT_TRUE(hotKeys->registered.isEmpty());
    controller->setSuspended(false);
    controller->syncShortcutRegistration();
    EXPECT_TRUE(hotKeys->has(space, option));

    SummonPreferences off = controller->preferences();
    off.enabled = false;
    // No sync call follows, so update() itself has to drop the registration. Being switched off is
    // not a problem to report, hence no sentence.
    controller->update(off);
    EXPECT_TRUE(hotKeys->registered.isEmpty());
    EXPECT_EQ(controller->registrationProblem(), std::nullopt);
    // Earlier calls are cleared so that the check below sees only what startHandsFree() does,
    // which is nothing while the feature is off.
    dictation->calls.clear();
    controller->startHandsFree();
    EXPECT_EQ(controller->state(), SummonPanelState(P::Hidden{}));
    EXPECT_TRUE(dictation->calls.isEmpty());

    // Not yet active: nothing is registered.
    controller.reset();
    SummonController::Services services;
    services.hotKeys = hotKeys;
    services.dictation = dictation;
    services.timers = timers.factory();
    // Fresh preferences leave the feature enabled, so not being active is the one thing that holds
    // the registration back.
    SummonController inactive(composer, std::make_shared<Platform::Preferences>(), services);
    inactive.syncShortcutRegistration();
    EXPECT_TRUE(hotKeys->registered.isEmpty());
}

TEST_F(SummonControllerTest, aRefusedShortcutGivesTheSentenceOfItsFailure)
{
    const QString shortcut = SummonShortcut::defaultShortcut().displayText();
    struct Case {
        Platform::HotKeyFailure failure;
        QString problem;
    };
    // The number given with a failure shows up in the sentence for a refusal alone; the 10 of the
    // taken shortcut is not shown.
    const Case cases[] = {
        {{Platform::HotKeyFailure::Kind::taken, 10},
         shortcut + u" is already used by another app. Choose a different shortcut."},
        {{Platform::HotKeyFailure::Kind::refused, 2},
         Platform::PlatformWords::local(u"macOS didn't accept " + shortcut +
                                        u" (error 2). Choose a different shortcut.")},
        {{Platform::HotKeyFailure::Kind::unsupported, 0},
         u"This desktop doesn't let apps use global shortcuts. Use the tray menu's Talk entry instead."_qs},
    };
    for (const Case &c : cases) {
        // The failure is replaced in each round and the sync tries again, so a new problem must
        // overwrite the previous one.
        hotKeys->failures[{space, option}] = c.failure;
        controller->syncShortcutRegistration();
        EXPECT_EQ(controller->registrationProblem(), c.problem);
    }
#if !defined(Q_OS_MACOS)
    EXPECT_TRUE(controller->registrationProblem() &&
                !controller->registrationProblem()->contains(u"macOS"_qs));
    // The table above builds its expectation with the same rewording function, so it would pass
    // even if nothing were reworded. This literal text checks that macOS is really replaced by the
    // desktop.
    hotKeys->failures[{space, option}] = {Platform::HotKeyFailure::Kind::refused, 2};
    controller->syncShortcutRegistration();
    EXPECT_TRUE(controller->registrationProblem()->startsWith(u"The desktop didn't accept "_qs));
#endif
    // The tray's entry still listens.
    controller->startHandsFree();
    // Hands-free from the tray needs no registered key, so it works after the shortcut was
    // refused.
    EXPECT_EQ(controller->state(), SummonPanelState(P::Listening{true, QString()}));
}

TEST_F(SummonControllerTest, aRefusalThatComesLaterSetsTheProblemThen)
{
    // Zero stands for no registration, so the test first makes sure there is one to refuse.
    const quint32 second = hotKeys->find(space, option);
    ASSERT_NE(second, 0u);
    int changes = 0;
    QObject::connect(controller.get(), &SummonController::changed, [&] { ++changes; });
    // The registration had succeeded before this. The refusal must set the sentence and announce
    // it once, or a view already on screen would go on showing no problem.
    ASSERT_TRUE(hotKeys->refuse(second, {Platform::HotKeyFailure::Kind::unsupported, 0}));
    EXPECT_EQ(
        controller->registrationProblem(),
        u"This desktop doesn't let apps use global shortcuts. Use the tray menu's Talk entry instead."_qs);
    EXPECT_EQ(changes, 1);
    // The next sync registers afresh and clears the problem.
    controller->syncShortcutRegistration();
    EXPECT_TRUE(hotKeys->has(space, option));
    EXPECT_EQ(controller->registrationProblem(), std::nullopt);
}

TEST_F(SummonControllerTest, updateStoresValidPreferencesAndIgnoresAnInvalidShortcutWhole)
{
    SummonPreferences invalid = controller->preferences();
    // Shift alone with a key is not accepted as a shortcut. The two other changes are fine by
    // themselves, and the second update takes them, yet here they are dropped with the shortcut.
    invalid.shortcut = SummonShortcut(2, SummonShortcut::shift);
    invalid.sendOnRelease = true;
    invalid.tapOpensQuickChat = false;
    controller->update(invalid);
    EXPECT_EQ(controller->preferences(), SummonPreferences{});
    // A rejected update must write nothing, or the next start would read the invalid shortcut
    // back.
    EXPECT_FALSE(defaults->contains(QString::fromLatin1(SummonPreferences::defaultsKey)));
    EXPECT_TRUE(hotKeys->has(space, option));

    SummonPreferences changed = invalid;
    changed.shortcut = SummonShortcut(40, SummonShortcut::command | SummonShortcut::shift);
    controller->update(changed);
    EXPECT_EQ(controller->preferences(), changed);
    // The old shortcut has to be given up as well as the new one taken; otherwise both would start
    // dictation.
    EXPECT_FALSE(hotKeys->has(space, option));
    EXPECT_TRUE(hotKeys->has(40, SummonShortcut::command | SummonShortcut::shift));
    // A new controller reads what was stored.
    make();
    EXPECT_EQ(controller->preferences(), changed);
}

TEST_F(SummonControllerTest, holdAndReleaseLeavesTheWordsAsADraftOfTheOpenConversation)
{
    press(10);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Listening{false, QString()}));
    EXPECT_EQ(dictation->calls, QStringList{u"start none onDevice"_qs});
    // Esc is taken as a global key while there is something to cancel and given back once the
    // words have landed.
    EXPECT_TRUE(hotKeys->has(esc, 0));
    dictation->partial(u"remind me"_qs);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Listening{false, u"remind me"_qs}));
    // A press of 0.3 seconds already counts as a hold and finishes the utterance, while the 0.1
    // seconds used in other tests counts as a tap.
    release(10.3);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Finishing{u"remind me"_qs}));
    EXPECT_EQ(dictation->calls.last(), u"finish"_qs);
    // The release starts a limit of 3 seconds for the final text, in case the recogniser never
    // delivers it.
    EXPECT_DOUBLE_EQ(watchdog().seconds, 3.0);
    // Words may still change after the release, and the panel follows them while it waits.
    dictation->partial(u"remind me tomorrow"_qs);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Finishing{u"remind me tomorrow"_qs}));
    // The final text is trimmed before it becomes the draft.
    dictation->final(u" remind me tomorrow "_qs);

    EXPECT_EQ(controller->state(), SummonPanelState(P::Landed{u"Ada"_qs}));
    EXPECT_EQ(composer->drafts.value(u"t-ada"_qs), u"remind me tomorrow"_qs);
    EXPECT_EQ(composer->log, QStringList{u"draft t-ada"_qs});
    EXPECT_FALSE(hotKeys->has(esc, 0));
    // The final text must stop the watchdog, or it would fire later on an utterance that is
    // already placed.
    EXPECT_FALSE(watchdog().isActive());
    ASSERT_TRUE(hide().isActive());
    EXPECT_DOUBLE_EQ(hide().seconds, 2.5);
    hide().fire();
    EXPECT_EQ(controller->state(), SummonPanelState(P::Hidden{}));
}

TEST_F(SummonControllerTest, sendsOnReleaseOnlyIntoATeammatesEmptyComposer)
{
    struct Case {
        const char *name;
        QString selected;
        QString draft;
        bool attachments;
        bool handsFree;
        SummonPanelState state;
        QString newDraft;
        bool sent;
    };
    // Sending needs everything at once: a teammate rather than a room, a blank draft, no files,
    // and a held key rather than hands-free. Each row after the first breaks one of these, and the
    // words then stay as a draft. A draft of a space and a newline counts as blank and is
    // replaced, while "Hi" is kept with the words on a new line.
    const Case cases[] = {
        {"blank composer", u"t-ada"_qs, u" \n"_qs, false, false, P::Sent{u"Ada"_qs}, u"ship it"_qs, true},
        {"text in the composer", u"t-ada"_qs, u"Hi"_qs, false, false, P::Landed{u"Ada"_qs}, u"Hi\nship it"_qs,
         false},
        {"files attached", u"t-ada"_qs, {}, true, false, P::Landed{u"Ada"_qs}, u"ship it"_qs, false},
        {"a room", u"t-ops"_qs, {}, false, false, P::Landed{u"Ops"_qs}, u"ship it"_qs, false},
        {"hands-free", u"t-ada"_qs, {}, false, true, P::Landed{u"Ada"_qs}, u"ship it"_qs, false},
    };
    for (const Case &c : cases) {
        composer->selected = c.selected;
        composer->drafts = {{c.selected, c.draft}};
        composer->attached = c.attachments ? QSet<QString>{c.selected} : QSet<QString>{};
        composer->log.clear();
        // A new controller for each row keeps gesture and panel state from leaking between rows.
        // The composer is shared, so its fields are reset by hand above.
        make();
        setSendOnRelease(true);
        if (c.handsFree) {
            // Two quick taps, at 10 and 10.2, switch to hands-free, and the press at 12 ends it.
            // The final text arrives before that last key is let go, and the late release must not
            // disturb the result.
            press(10);
            release(10.1);
            press(10.2);
            release(10.3);
            press(12);
            dictation->final(u"ship it"_qs);
            release(12.1);
        } else {
            hold(u"ship it"_qs);
        }
        EXPECT_EQ(controller->state(), c.state) << c.name;
        EXPECT_EQ(composer->drafts.value(c.selected), c.newDraft) << c.name;
        EXPECT_EQ(composer->log.contains(u"send "_qs + c.selected), c.sent) << c.name;
        // The files stay attached either way.
        EXPECT_EQ(composer->attached.contains(c.selected), c.attachments) << c.name;
    }
}

TEST_F(SummonControllerTest, aLoneTapOpensQuickChatOrExplainsItself)
{
    press(10);
    release(10.1);
    // A tap waits to see whether a second one follows. Let go at 10.1, it has until 10.45, so 0.35
    // seconds remain and the timer is set to 0.36, a little past the deadline so that it has
    // passed when the tick comes.
    EXPECT_EQ(controller->gesture().pendingDeadline(), 10.45);
    ASSERT_TRUE(tick().isActive());
    EXPECT_NEAR(tick().seconds, 0.36, 1e-9);
    now = 10.47;
    tick().fire();
    EXPECT_EQ(quickChats, 1);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Hidden{}));
    // Listening had begun with the press, so a tap has to stop the dictation it started.
    EXPECT_EQ(dictation->calls.last(), u"stop"_qs);

    SummonPreferences noQuickChat = controller->preferences();
    noQuickChat.tapOpensQuickChat = false;
    controller->update(noQuickChat);
    press(20);
    release(20.1);
    now = 20.5;
    tick().fire();
    EXPECT_EQ(quickChats, 1);
    EXPECT_EQ(controller->state(),
              SummonPanelState(P::Notice{SummonDictationCopy::tooShort, std::nullopt, false}));
    // The hint that the press was too short stays for 1.6 seconds, less than the 2.5 of a landed
    // draft.
    EXPECT_DOUBLE_EQ(hide().seconds, 1.6);
}

TEST_F(SummonControllerTest, aSecondPressJustAfterTheWindowStartsAgainWithoutQuickChat)
{
    press(10);
    release(10.1);
    // The tick has not come yet when the next press arrives after the deadline.
    press(10.5);
    // 10.5 is past the deadline of 10.45, so this press is a new first press and not the second
    // half of a double tap. The expired tap is dropped without opening Quick chat, which would
    // otherwise appear over a panel that is listening.
    EXPECT_EQ(quickChats, 0);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Listening{false, QString()}));
    EXPECT_EQ(dictation->calls,
              (QStringList{u"start none onDevice"_qs, u"stop"_qs, u"start none onDevice"_qs}));
    // The tick of the old tap must be off, or it would fire during the new utterance.
    EXPECT_FALSE(tick().isActive());
}

TEST_F(SummonControllerTest, theChooserAppendsToThePickedConversationAndNeverSends)
{
    // With no conversation open there is no obvious place for the words, so the user is asked.
    composer->selected.reset();
    composer->drafts = {{u"t-bo"_qs, u"Notes:"_qs}};
    setSendOnRelease(true);
    hold(u"call the vendor"_qs);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Choosing{u"call the vendor"_qs, {ada, bo, ops}}));
    EXPECT_TRUE(hotKeys->has(esc, 0));
    // The chooser has no time limit: hiding it by itself would lose words that have not been
    // placed yet.
    EXPECT_FALSE(hide().isActive());

    controller->choose(bo);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Landed{u"Bo"_qs}));
    // The conversation is opened first and the draft written second, and nothing is sent although
    // sending on release is on.
    EXPECT_EQ(composer->log, (QStringList{u"select t-bo"_qs, u"draft t-bo"_qs}));
    EXPECT_EQ(composer->drafts.value(u"t-bo"_qs), u"Notes:\ncall the vendor"_qs);
    // Only while choosing.
    controller->choose(ada);
    EXPECT_EQ(composer->log.size(), 2);
}

TEST_F(SummonControllerTest, aPressDuringTheChooserCarriesItsWordsIntoTheNextUtterance)
{
    composer->selected.reset();
    hold(u"first thought"_qs);
    // The destination is read when the second utterance ends, so opening Bo's conversation in
    // between sends both parts there instead of to another chooser.
    composer->selected = u"t-bo"_qs;
    hold(u"second thought"_qs, 20);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Landed{u"Bo"_qs}));
    EXPECT_EQ(composer->drafts.value(u"t-bo"_qs), u"first thought second thought"_qs);
}

TEST_F(SummonControllerTest, signedOutWordsWaitToBeCopiedAndEscClosesThem)
{
    composer->isSignedIn = false;
    hold(u"remember this"_qs);
    EXPECT_EQ(controller->state(),
              SummonPanelState(P::Notice{SummonDictationCopy::signedOut, u"remember this"_qs, false}));
    // The notice stays until it is closed, because it holds the one copy of the words.
    EXPECT_FALSE(hide().isActive());
    EXPECT_TRUE(composer->log.isEmpty());
    escape();
    EXPECT_EQ(controller->state(), SummonPanelState(P::Hidden{}));
    EXPECT_FALSE(hotKeys->has(esc, 0));
}

TEST_F(SummonControllerTest, dictationFailuresShowTheirSentenceUnlessWordsWereHeard)
{
    press(10);
    dictation->error(u"mic-not-authorized"_qs);
    // The last field offers the privacy settings, which helps with a missing permission but not
    // with a microphone that fails to open.
    const SummonPanelState refused(
        P::Notice{SummonDictationCopy::message(u"mic-not-authorized"_qs), std::nullopt, true});
    EXPECT_EQ(controller->state(), refused);
    EXPECT_FALSE(hide().isActive());
    // The key is still down; let go as a hold, it ends on the failure's sentence, with no Quick chat.
    release(11);
    // The release at 11 ends a hold for which dictation never ran. It must not ask for a finish or
    // replace the failure's sentence.
    EXPECT_EQ(controller->state(), refused);
    EXPECT_FALSE(controller->gesture().isActive());
    EXPECT_EQ(quickChats, 0);

    // A recogniser error after words arrived places the words.
    press(20);
    // Once words were heard they count for more than the error: they are placed as a draft and the
    // error's sentence is not shown.
    dictation->partial(u"half a sentence"_qs);
    dictation->error(u"recognition-error"_qs);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Landed{u"Ada"_qs}));
    EXPECT_EQ(composer->drafts.value(u"t-ada"_qs), u"half a sentence"_qs);

    // Any other failure with carried words offers them for copying, then forgets them.
    composer->selected.reset();
    // Nothing is selected, so this utterance ends in the chooser. The press at 40 then carries its
    // words over, and the failure has to hand them back rather than lose them.
    hold(u"carried words"_qs, 30);
    press(40);
    dictation->error(u"mic-failed"_qs);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Notice{SummonDictationCopy::message(u"mic-failed"_qs),
                                                              u"carried words"_qs, false}));
}

TEST_F(SummonControllerTest, aTapOpensQuickChatWhenTheMicrophoneFails)
{
    const SummonPanelState failed(
        P::Notice{SummonDictationCopy::message(u"mic-failed"_qs), std::nullopt, false});
    // The failure comes while the key is down, or once a quick release has let it go.
    for (const bool afterRelease : {false, true}) {
        SCOPED_TRACE(afterRelease ? "failure after the release" : "failure while the key is down");
        const double at = afterRelease ? 20 : 10;
        const int before = quickChats;
        press(at);
        if (afterRelease)
            release(at + 0.1);
        dictation->error(u"mic-failed"_qs);
        // The sentence appears at once, while the tap is still being judged.
        EXPECT_EQ(controller->state(), failed);
        if (!afterRelease)
            release(at + 0.1);
        // The failure must not cancel the pending tap, since Quick chat works without a
        // microphone. Setting the clock to half a second after the press takes it past the tap's
        // deadline.
        ASSERT_TRUE(tick().isActive());
        now = at + 0.5;
        tick().fire();
        // The count is compared with its value before this round. After both rounds it stands at
        // 2, the number the later checks expect to stay unchanged.
        EXPECT_EQ(quickChats, before + 1);
        EXPECT_EQ(controller->state(), SummonPanelState(P::Hidden{}));
        EXPECT_FALSE(controller->gesture().isActive());
    }

    // A double tap asks for hands-free, which needs the microphone: it ends on the sentence, and the
    // second key's release starts nothing.
    press(30);
    dictation->error(u"mic-failed"_qs);
    release(30.1);
    press(30.2);
    release(30.3);
    EXPECT_EQ(controller->state(), failed);
    EXPECT_FALSE(controller->gesture().isActive());
    EXPECT_EQ(quickChats, 2);

    // Without Quick chat for a tap, the tap leaves the microphone's sentence rather than "too short".
    SummonPreferences noQuickChat = controller->preferences();
    noQuickChat.tapOpensQuickChat = false;
    controller->update(noQuickChat);
    press(40);
    dictation->error(u"mic-failed"_qs);
    release(40.1);
    now = 40.5;
    tick().fire();
    // The microphone's failure explains more than "too short" would, so it is kept when the tap
    // has nothing to open.
    EXPECT_EQ(controller->state(), failed);
    EXPECT_EQ(quickChats, 2);
}

TEST_F(SummonControllerTest, theWatchdogPlacesWhatWasHeardWhenNoFinalTextComes)
{
    press(10);
    dictation->partial(u"unfinished"_qs);
    release(11);
    // No final text ever comes here. The watchdog stops dictation and places the last partial
    // words, so they are not lost and the panel doesn't wait for ever.
    watchdog().fire();
    EXPECT_EQ(dictation->calls.last(), u"stop"_qs);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Landed{u"Ada"_qs}));
    EXPECT_EQ(composer->drafts.value(u"t-ada"_qs), u"unfinished"_qs);
}

TEST_F(SummonControllerTest, handsFreeEndsWithAPressOrDoneAndEscWhileTheEndingKeyIsHeldLetsTheFinishGoOn)
{
    press(10);
    release(10.1);
    press(10.2);
    // Hands-free begins with the second press, not its release, and the release at 10.3 doesn't
    // end it.
    EXPECT_EQ(controller->state(), SummonPanelState(P::Listening{true, QString()}));
    release(10.3);
    dictation->partial(u"hands free"_qs);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Listening{true, u"hands free"_qs}));
    press(15);
    // The ending also happens on the press, so the key is still down when Esc comes.
    EXPECT_EQ(controller->state(), SummonPanelState(P::Finishing{u"hands free"_qs}));
    // Esc here resets the gesture but leaves the utterance finishing: the user had already ended
    // it, and its words still land.
    escape();
    EXPECT_FALSE(controller->gesture().isActive());
    EXPECT_EQ(controller->state(), SummonPanelState(P::Finishing{u"hands free"_qs}));
    dictation->final(u"hands free"_qs);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Landed{u"Ada"_qs}));

    // Done from the panel finishes a hands-free utterance like a press.
    controller->startHandsFree();
    EXPECT_EQ(controller->state(), SummonPanelState(P::Listening{true, QString()}));
    // No key is down when the panel's button is used, so the gesture has to end here without
    // waiting for a release.
    controller->done();
    EXPECT_EQ(controller->state(), SummonPanelState(P::Finishing{QString()}));
    EXPECT_FALSE(controller->gesture().isActive());
}

TEST_F(SummonControllerTest, aNewPressKeepsTheLandedPanelAndEscOnAnIdleChooserCancelsEverything)
{
    hold(u"one"_qs);
    // The first utterance left the panel landed with its hide timer running. The press must stop
    // that timer, or the panel would vanish while the user speaks.
    press(20);
    EXPECT_FALSE(hide().isActive());
    // Clearing the selection during the hold still leads to the chooser, because the destination
    // is settled when the final text arrives and not at the press.
    composer->selected.reset();
    release(21);
    dictation->final(u"two"_qs);
    ASSERT_TRUE(std::holds_alternative<P::Choosing>(controller->state()));
    escape();
    EXPECT_EQ(controller->state(), SummonPanelState(P::Hidden{}));
    // Cancelling stops dictation even though the recogniser has already delivered its final text.
    EXPECT_EQ(dictation->calls.last(), u"stop"_qs);
}

} // namespace
