// The call sheet in a window of its own, used as a person uses it: it listens, shows the words as they come,
// thinks, speaks the teammate's narration, lets Esc interrupt only while the teammate has the turn, shows a
// failure in place of the phase, and hangs up. Light and dark screenshots of each phase.

#include "TarselMac/Voice/CallView.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Conversation/WindowShots.h"
#include "TarselMac/Voice/CallController.h"
#include "TarselMac/Voice/FakeCallListener.h"
#include "TarselMacCore/LiveSession/SessionChanges.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/FakeSpeechOutput.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace TarselMac;
using namespace TarselMacCore;
using TarselMac::Testing::FakeCallListener;
using TestSupport::FakeSpeechOutput;

void settle()
{
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

struct CallWindow {
    QMainWindow window;
    std::shared_ptr<FakeCallListener::Log> ears = std::make_shared<FakeCallListener::Log>();
    std::shared_ptr<FakeSpeechOutput::Log> voice = std::make_shared<FakeSpeechOutput::Log>();
    TranscriptStore transcript{u"t1"_qs};
    SessionChanges changes;
    bool busy = false;
    QStringList sent;
    std::unique_ptr<CallController> call;
    QPointer<CallView> sheet;

    explicit CallWindow(ColorScheme scheme)
    {
        TarselAppearance::setColorScheme(&window, scheme);
        window.resize(760, 560);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        CallController::Links links;
        links.send = [this](const QString &words) { sent << words; };
        links.transcript = &transcript;
        links.changes = &changes;
        links.teammateBusy = [this] { return busy; };
        call = std::make_unique<CallController>(
            StoreFixtures::bot("b1", "t1", {{"name", "Juniper"}, {"color", "purple"}}), links,
            std::make_unique<FakeCallListener>(ears), std::make_unique<FakeSpeechOutput>(voice), nullptr);
        sheet = new CallView(call.get(), &window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        call->start();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        settle();
    }
    void add(const char *id, const char *spoken)
    {
        transcript.replaceOrAppend(StoreFixtures::message(
            id, "bot", "activity", 5, {{"text", "ran"}, {"tool", {{"name", "shell"}, {"spoken", spoken}}}}));
        changes.noteThread(u"t1"_qs, SessionChanges::Transcript);
        settle();
    }
    void setBusy(bool value)
    {
        busy = value;
        changes.noteTeammate(u"b1"_qs, SessionChanges::Record);
        settle();
    }
    QString phase() const { return sheet->phaseLabel()->text(); }
    QString words() const
    {
        return sheet->wordsLabel()->isVisible() ? sheet->wordsLabel()->text() : QString();
    }
    void escape()
    {
        QTest::keyClick(sheet, Qt::Key_Escape);
        settle();
    }
    void expectNamedControls() const
    {
        for (QAbstractButton *button : sheet->findChildren<QAbstractButton *>()) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
            ASSERT_TRUE(face);
            EXPECT_FALSE(face->text(QAccessible::Name).isEmpty()) << button->objectName().toStdString();
        }
    }
    void shoot(const char *name, const char *scheme) const
    {
        const QImage image = WindowShots::shoot(
            sheet, QStringLiteral("call-%1-%2").arg(QLatin1String(name), QLatin1String(scheme)));
        EXPECT_GT(WindowShots::distinctColours(image), 8) << name;
    }
};

void walkThroughACall(ColorScheme scheme, const char *schemeName)
{
    CallWindow w(scheme);
    ASSERT_TRUE(w.sheet);
    w.expectNamedControls();
    EXPECT_EQ(w.sheet->interruptButton()->accessibleName(), u"Interrupt"_qs);
    EXPECT_EQ(w.sheet->hangUpButton()->accessibleName(), u"Hang up"_qs);
    EXPECT_EQ(w.sheet->findChild<QLabel *>(u"call-name"_qs)->text(), u"Juniper"_qs);
    EXPECT_EQ(w.sheet->findChild<QLabel *>(u"call-hint"_qs)->text(),
              u"The microphone is off while Juniper speaks. Press Esc to interrupt."_qs);

    // Listening: the words show as they come; Esc does nothing (Interrupt is off) and the sheet stays.
    EXPECT_EQ(w.phase(), u"Listening\u2026"_qs);
    EXPECT_FALSE(w.sheet->interruptButton()->isEnabled());
    // Nobody speaks yet: the microphone is on, so the hint that says it is off is not shown.
    QLabel *hint = w.sheet->findChild<QLabel *>(u"call-hint"_qs);
    EXPECT_FALSE(hint->isVisible());
    w.ears->hear(DictationPartial{u"please remind me"_qs});
    settle();
    EXPECT_EQ(w.words(), u"please remind me"_qs);
    w.shoot("1-listening", schemeName);
    w.escape();
    EXPECT_TRUE(w.sheet && w.sheet->isVisible());
    EXPECT_EQ(w.ears->calls, QStringList{u"start 1200 on-device"_qs});

    // Thinking: the words heard, between quotes, went to the teammate.
    w.ears->hear(DictationFinal{u"please remind me to call the plumber"_qs});
    settle();
    EXPECT_EQ(w.phase(), u"Thinking\u2026"_qs);
    EXPECT_EQ(w.words(), u"\u201Cplease remind me to call the plumber\u201D"_qs);
    EXPECT_EQ(w.sent, QStringList{u"please remind me to call the plumber"_qs});
    EXPECT_TRUE(w.sheet->interruptButton()->isEnabled());
    w.shoot("2-thinking", schemeName);

    // Speaking a narration; Esc interrupts: the voice stops and listening starts again.
    w.setBusy(true);
    w.add("s1", "Ran a command");
    EXPECT_EQ(w.phase(), u"Speaking\u2026"_qs);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(w.voice->speaking, u"Ran a command"_qs);
    w.shoot("3-speaking", schemeName);
    w.escape();
    EXPECT_EQ(w.phase(), u"Listening\u2026"_qs);
    EXPECT_FALSE(hint->isVisible());
    EXPECT_EQ(w.voice->said.last(), u"<stop>"_qs);
    EXPECT_EQ(w.ears->calls.last(), u"start 1200 on-device"_qs);

    // A microphone that cannot be opened ends the call: its sentence, with what to check, in place of the
    // phase, Interrupt off.
    w.ears->hear(DictationError{u"mic-failed"_qs});
    settle();
    EXPECT_EQ(w.phase(),
              u"The microphone stopped: no sound input device answered. Check that one is connected, "
              u"then hang up and try again."_qs);
    EXPECT_FALSE(w.sheet->interruptButton()->isEnabled());
    w.shoot("4-ended", schemeName);

    // Hang up, clicked as a person clicks it, closes the sheet.
    QTest::mouseClick(w.sheet->hangUpButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(!w.sheet || !w.sheet->isVisible());
    EXPECT_TRUE(w.call->phase().isEnded());
}

} // namespace

TEST(CallView, aCallInTheLight)
{
    walkThroughACall(ColorScheme::light, "light");
}

TEST(CallView, aCallInTheDark)
{
    walkThroughACall(ColorScheme::dark, "dark");
}
