/*
 * Tests dictation into whichever app is in front, started by a global shortcut, with fakes for the
 * hot keys, the recognizer, the text insertion and the timers. The fixture sets the clock by hand
 * and fires timers explicitly, so a gesture's length is just a pair of numbers and no test waits.
 * A typical path is press, partial words, release, final words, after which the tests check the
 * text field, the controller's state and which keys are registered.
 */
#include "TarselMacCore/Voice/DictateAnywhereController.h"

#include "VoiceFakes.h"

#include "Platform/Preferences.h"
#include "TarselMacCore/Voice/SummonDraftRouter.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace VoiceFakes;
namespace D = DictateAnywhereStates;
using Kind = Platform::GlobalHotKeys::Kind;

namespace {

constexpr quint32 space = 49, esc = 53;
// Together with the space code this has to equal the default shortcut saved in SetUp, because
// key() sends exactly this pair.
const quint32 superAlt = SummonShortcut::control | SummonShortcut::option;

class DictateAnywhereTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stored before the controller is built, so that it finds the shortcut switched on.
        defaults->setDictionary(
            QString::fromLatin1(DictateAnywherePreferences::defaultsKey),
            DictateAnywherePreferences{true, DictateAnywherePreferences::defaultShortcut()}.toJson());
        DictateAnywhereController::Services services;
        services.hotKeys = hotKeys;
        services.dictation = dictation;
        services.insertion = insertion;
        // Reads the fixture's time at each call, so a test moves the clock just by assigning to
        // now.
        services.clock = [this] { return now; };
        services.timers = timers.factory();
        controller = std::make_unique<DictateAnywhereController>([this] { return summon; }, defaults,
                                                                 std::move(services));
        controller->setActive(true);
        controller->sync();
    }
    // Timers are told apart only by the order in which the controller creates them. If that order
    // changes, these three indexes must change with it.
    FakeTimer &tick() { return *timers.made[0]; }
    FakeTimer &hide() { return *timers.made[1]; }
    FakeTimer &watchdog() { return *timers.made[2]; }
    // The clock is set before the event goes out, so both give the same time. A failed assertion
    // here leaves only this helper, not the test that called it.
    void key(Kind kind, double t)
    {
        now = t;
        ASSERT_TRUE(hotKeys->send(space, superAlt, kind, t));
    }
    // Holds the key for one second, long enough to count as a hold and not a tap. The final words
    // come after the release, as the recognizer delivers them once told to finish.
    void say(const QString &words, double at = 10)
    {
        key(Kind::pressed, at);
        dictation->partial(words);
        key(Kind::released, at + 1);
        dictation->final(words);
    }

    SummonShortcut summon = SummonShortcut::defaultShortcut();
    std::shared_ptr<FakeHotKeys> hotKeys = std::make_shared<FakeHotKeys>();
    std::shared_ptr<FakeDictation> dictation = std::make_shared<FakeDictation>();
    std::shared_ptr<FakeInsertion> insertion = std::make_shared<FakeInsertion>();
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    FakeTimers timers;
    double now = 0;
    // Declared last and so destroyed first, while the clock, timers and fakes it was given still
    // exist.
    std::unique_ptr<DictateAnywhereController> controller;
};

TEST_F(DictateAnywhereTest, holdingTheShortcutTypesTheWordsAtTheCursorWithOneSpaceAfterALetter)
{
    insertion->field = u"Dear Ada,"_qs;
    key(Kind::pressed, 10);
    EXPECT_EQ(controller->state(), DictateAnywhereState(D::Listening{u"Text Editor"_qs, QString()}));
    EXPECT_TRUE(hotKeys->has(esc, 0));
    dictation->partial(u"thanks"_qs);
    EXPECT_EQ(controller->state(), DictateAnywhereState(D::Listening{u"Text Editor"_qs, u"thanks"_qs}));
    // The release only asks the recognizer to finish. Nothing is typed until the final words
    // arrive.
    key(Kind::released, 11);
    EXPECT_EQ(dictation->calls.last(), u"finish"_qs);
    dictation->final(u" thanks "_qs);
    EXPECT_EQ(insertion->field, u"Dear Ada, thanks"_qs);
    EXPECT_EQ(controller->state(), DictateAnywhereState(D::Inserted{u"Text Editor"_qs}));
    // Esc is held as a global key only while dictation runs, so other apps get it back afterwards.
    EXPECT_FALSE(hotKeys->has(esc, 0));
    EXPECT_DOUBLE_EQ(hide().seconds, 1.4);
    hide().fire();
    EXPECT_EQ(controller->state(), DictateAnywhereState(D::Hidden{}));

    // After an opening bracket no space is added, unlike after the comma above.
    insertion->field = u"call("_qs;
    say(u"home"_qs, 20);
    EXPECT_EQ(insertion->field, u"call(home"_qs);
}

TEST_F(DictateAnywhereTest, fallsBackToPastingAndOffersTheWordsWhenNothingCanType)
{
    // Direct insertion now fails, which leaves the paste as the way in.
    insertion->accessibleField = false;
    say(u"pasted words"_qs);
    EXPECT_EQ(insertion->log.last(), u"paste pasted words"_qs);
    EXPECT_EQ(controller->state(), DictateAnywhereState(D::Inserted{u"Text Editor"_qs}));
    // A paste after a letter keeps the separating space.
    insertion->field = u"Dear"_qs;
    say(u"set an alarm"_qs, 15);
    EXPECT_EQ(insertion->field, u"Dear set an alarm"_qs);

    // With both ways failing, the words are kept in the notice so that they are not lost.
    insertion->pasteWorks = false;
    say(u"kept words"_qs, 20);
    EXPECT_EQ(controller->state(),
              DictateAnywhereState(
                  D::Notice{u"Text Editor didn't accept typed text. Your words are below to copy."_qs,
                            u"kept words"_qs, false}));

    // Without permission the notice's last field is true, where the failed paste above gave false.
    // The empty app name is replaced by "the app in front".
    insertion->isTrusted = false;
    insertion->name.clear();
    key(Kind::pressed, 30);
    EXPECT_EQ(controller->state(), DictateAnywhereState(D::Listening{u"the app in front"_qs, QString()}));
    key(Kind::released, 31);
    dictation->final(u"private words"_qs);
    EXPECT_EQ(
        controller->state(),
        DictateAnywhereState(D::Notice{
            u"Tarsel needs Accessibility to type into the app in front. Your words are below to copy."_qs,
            u"private words"_qs, true}));
    controller->allowAccessibility();
    EXPECT_EQ(insertion->log.last(), u"request trust"_qs);
}

TEST_F(DictateAnywhereTest, aShortTapIsCancelledSilentlyAndADoubleTapListensUntilTheNextPress)
{
    key(Kind::pressed, 10);
    key(Kind::released, 10.1);
    ASSERT_TRUE(tick().isActive());
    // A tap of 0.1 s stays pending in case a second one follows. The clock must move on before the
    // timer fires, because firing it does not advance the time.
    now = 10.5;
    tick().fire();
    EXPECT_EQ(controller->state(), DictateAnywhereState(D::Hidden{}));
    EXPECT_EQ(dictation->calls.last(), u"stop"_qs);

    // The second press comes 0.1 s after the first release, so the two taps count as one gesture
    // and the release at 20.3 does not end it.
    key(Kind::pressed, 20);
    key(Kind::released, 20.1);
    key(Kind::pressed, 20.2);
    key(Kind::released, 20.3);
    EXPECT_TRUE(std::holds_alternative<D::Listening>(controller->state()));
    // This press ends the hands-free session, and the words are typed without waiting for its
    // release.
    key(Kind::pressed, 25);
    dictation->final(u"hands free"_qs);
    EXPECT_EQ(insertion->field, u"hands free"_qs);
}

TEST_F(DictateAnywhereTest, nothingHeardRecognizerErrorsAndTheWatchdog)
{
    say(u"   "_qs);
    EXPECT_EQ(controller->state(),
              DictateAnywhereState(D::Notice{SummonDictationCopy::nothingHeard, std::nullopt, false}));
    EXPECT_DOUBLE_EQ(hide().seconds, 1.8);

    // An error after some words were heard types those words. The next gesture has none, so the
    // same kind of event gives a notice there.
    key(Kind::pressed, 20);
    dictation->partial(u"some words"_qs);
    dictation->error(u"recognition-error"_qs);
    EXPECT_EQ(insertion->field, u"some words"_qs);

    key(Kind::pressed, 30);
    dictation->error(u"mic-failed"_qs);
    EXPECT_EQ(controller->state(), DictateAnywhereState(D::Notice{
                                       SummonDictationCopy::message(u"mic-failed"_qs), std::nullopt, false}));

    // Emptied so that "late" is compared alone, without earlier text or a separating space.
    insertion->field.clear();
    key(Kind::pressed, 40);
    dictation->partial(u"late"_qs);
    key(Kind::released, 41);
    // No final words came after the release, so the watchdog ends the wait and the last partial
    // text is typed.
    watchdog().fire();
    EXPECT_EQ(insertion->field, u"late"_qs);
    // Esc after the release changes nothing: the gesture is idle.
    EXPECT_FALSE(hotKeys->has(esc, 0));
}

TEST_F(DictateAnywhereTest, updatesRefuseUnusableShortcutsAndSuspensionUnregistersEverything)
{
    EXPECT_TRUE(hotKeys->has(space, superAlt));
    // In turn: the summon shortcut itself, one on the esc key, one with only shift, and space with
    // only command. Each refusal must leave the old shortcut both stored and registered.
    const QList<SummonShortcut> refused{
        summon, {53, superAlt}, {2, SummonShortcut::shift}, {49, SummonShortcut::command}};
    for (const SummonShortcut &shortcut : refused) {
        controller->update({true, shortcut});
        EXPECT_EQ(controller->preferences().shortcut, DictateAnywherePreferences::defaultShortcut());
        EXPECT_TRUE(hotKeys->has(space, superAlt));
    }
    controller->update({true, {2, superAlt}});
    EXPECT_TRUE(hotKeys->has(2, superAlt));
    // The old key has to be released when the new one is registered, or both would start
    // dictation.
    EXPECT_FALSE(hotKeys->has(space, superAlt));
    EXPECT_EQ(defaults->dictionaryValue(QString::fromLatin1(DictateAnywherePreferences::defaultsKey)),
              (DictateAnywherePreferences{true, {2, superAlt}}.toJson()));
}

TEST_F(DictateAnywhereTest, whileTheSettingsRecordAShortcutNeitherKeyIsRegistered)
{
    // Begins a gesture first so that esc is registered too, and the check for an empty list covers
    // both keys.
    key(Kind::pressed, 10);
    EXPECT_TRUE(hotKeys->has(esc, 0));
    controller->setSuspended(true);
    controller->cancel();
    controller->sync();
    EXPECT_TRUE(hotKeys->registered.isEmpty());
    EXPECT_EQ(controller->state(), DictateAnywhereState(D::Hidden{}));
    // Set up before resuming, so that the next sync meets the failure when it registers the
    // shortcut.
    hotKeys->failures[{space, superAlt}] = {Platform::HotKeyFailure::Kind::taken, 10};
    controller->setSuspended(false);
    controller->sync();
    EXPECT_EQ(controller->registrationProblem(),
              DictateAnywherePreferences::defaultShortcut().displayText() +
                  u" is already used by another app. Choose a different shortcut.");

    // A desktop that asks the user first may turn the shortcut down later.
    hotKeys->failures.clear();
    // Syncing again retries the registration, and success clears the earlier problem.
    controller->sync();
    ASSERT_EQ(controller->registrationProblem(), std::nullopt);
    // Here registration had already succeeded, and the refusal alone must bring the problem back
    // without another sync.
    ASSERT_TRUE(hotKeys->refuse(hotKeys->find(space, superAlt), {Platform::HotKeyFailure::Kind::taken, 0}));
    EXPECT_EQ(controller->registrationProblem(),
              DictateAnywherePreferences::defaultShortcut().displayText() +
                  u" is already used by another app. Choose a different shortcut.");
}

} // namespace
