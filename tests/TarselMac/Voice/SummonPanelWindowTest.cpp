// The summon panel over the real X11 hot keys on the test display: Alt+Space held, tapped twice and tapped
// with xdotool as a person would, with scripted dictation and composer; each panel state is shot.
#include "TarselMac/Voice/SummonPanel.h"

#include "TarselMacCore/Voice/VoiceFakes.h"

#include "Platform/PlatformWords.h"
#include "Platform/Preferences.h"
#include "Platform/X11GlobalHotKeys.h"
#include "TarselMacCore/Voice/SummonController.h"
#include "TarselMacCore/Voice/SummonGesture.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <iostream>

#include "support/RequiredTools.h"
#include "support/WindowStill.h"
#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace VoiceFakes;
namespace P = SummonPanelStates;

namespace {

const SummonDraftTarget ada{u"t-ada"_qs, u"Ada"_qs, false};
const SummonDraftTarget bo{u"t-bo"_qs, u"Bo"_qs, false};

void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(u"xdotool"_qs, arguments);
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// What is on the screen where the panel is, as a person sees it.
void shoot(QWidget *panel, const QString &name)
{
    EXPECT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QPixmap shot =
        panel->screen()->grabWindow(0, panel->x(), panel->y(), panel->width(), panel->height());
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (!base.isEmpty()) {
        QDir().mkpath(base);
        shot.save(QDir(base).filePath(name + u".png"));
    }
}

QString title(QWidget *panel)
{
    const auto *label = panel->findChild<QLabel *>(u"summon.title"_qs);
    return label ? label->text() : QString();
}

void expectNamedButtons(QWidget *panel)
{
    for (const QPushButton *b : panel->findChildren<QPushButton *>())
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
}

class SummonPanelWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb" ||
            QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty()) {
            if (TestSupport::toolsMustBePresent())
                FAIL() << "needs the xcb platform and xdotool";
            GTEST_SKIP() << "needs the xcb platform and xdotool";
        }
        composer->offered = {ada, bo};
        composer->selected = u"t-ada"_qs;
        SummonController::Services services;
        services.hotKeys = std::make_shared<Platform::X11GlobalHotKeys>();
        services.dictation = dictation;
        controller = std::make_unique<SummonController>(composer, std::make_shared<Platform::Preferences>(),
                                                        std::move(services));
        controller->onQuickChat = [this] { ++quickChats; };
        controller->setActive(true);
        controller->syncShortcutRegistration();
        ASSERT_EQ(controller->registrationProblem(), std::nullopt);
        panel = std::make_unique<SummonPanel>(controller.get());
    }
    void TearDown() override
    {
        panel.reset();
        controller.reset();
    }

    template <typename State> bool waitFor()
    {
        return QTest::qWaitFor([&] { return std::holds_alternative<State>(controller->state()); }, 5000);
    }

    std::shared_ptr<FakeDictation> dictation = std::make_shared<FakeDictation>();
    std::shared_ptr<FakeComposer> composer = std::make_shared<FakeComposer>();
    std::unique_ptr<SummonController> controller;
    std::unique_ptr<SummonPanel> panel;
    int quickChats = 0;
};

TEST_F(SummonPanelWindow, holdingAltSpaceShowsTheWordsAndLettingGoSavesTheDraft)
{
    QWidget other;
    other.setWindowTitle(u"The app in front"_qs);
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    const QElapsedTimer pressed = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    xdotool({u"keydown"_qs, u"alt+space"_qs});
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 5000));
    const qint64 toPanel = pressed.elapsed();
    std::cout << "key press to listening panel: " << toPanel << " ms (xdotool's start included)" << std::endl;
    EXPECT_EQ(title(panel.get()), u"Listening \u2014 release to stop"_qs);
    dictation->partial(u"remind Ada about the invoice"_qs);
    EXPECT_EQ(panel->findChild<QLabel *>(u"summon.transcript"_qs)->text(),
              u"remind Ada about the invoice"_qs);
    // The panel floats at the top centre of the screen and never takes the keyboard.
    const QRect available = panel->screen()->availableGeometry();
    EXPECT_EQ(panel->y(), available.top() + SummonPanel::topGap);
    EXPECT_NEAR(panel->geometry().center().x(), available.center().x(), 2);
    EXPECT_FALSE(panel->isActiveWindow());
    shoot(panel.get(), u"listening"_qs);

    // A hold outlasts the gesture's threshold, however quickly the checks above ran.
    const qint64 holdMs = qint64(SummonGesture::defaultHoldThreshold * 1000) + 300;
    // A hold is a length of time, measured from the press: the keys stay down at least that long.
    QTest::qWait(int(std::max<qint64>(0, holdMs - pressed.elapsed())));
    xdotool({u"keyup"_qs, u"space"_qs});
    xdotool({u"keyup"_qs, u"alt"_qs});
    ASSERT_TRUE(waitFor<P::Finishing>())
        << "state " << controller->state().index() << " gesture " << controller->gesture().phase().index()
        << " quick chats " << quickChats << " dictation " << dictation->calls.join(u',').toStdString();
    EXPECT_EQ(title(panel.get()), u"Finishing\u2026"_qs);
    dictation->final(u"remind Ada about the invoice"_qs);
    EXPECT_EQ(title(panel.get()), u"Draft saved for Ada \u2014 not sent"_qs);
    EXPECT_EQ(composer->drafts.value(u"t-ada"_qs), u"remind Ada about the invoice"_qs);
    expectNamedButtons(panel.get());
    shoot(panel.get(), u"landed"_qs);
    QTest::mouseClick(panel->findChild<QPushButton *>(u"summon.open"_qs), Qt::LeftButton);
    EXPECT_EQ(composer->log.last(), u"open"_qs);
    // Hidden 2.5 s after the draft was saved.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 4000));
}

TEST_F(SummonPanelWindow, aDoubleTapListensHandsFreeUntilDoneAndALoneTapOpensQuickChat)
{
    xdotool({u"key"_qs, u"--delay"_qs, u"120"_qs, u"alt+space"_qs, u"alt+space"_qs});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto *listening = std::get_if<P::Listening>(&controller->state());
            return listening && listening->handsFree;
        },
        5000));
    EXPECT_EQ(title(panel.get()),
              u"Listening \u2014 tap " + SummonShortcut::defaultShortcut().displayText() + u" to stop");
    dictation->partial(u"hands free words"_qs);
    expectNamedButtons(panel.get());
    shoot(panel.get(), u"hands-free"_qs);
    // One click on the inactive panel acts.
    QTest::mouseClick(panel->findChild<QPushButton *>(u"summon.done"_qs), Qt::LeftButton);
    EXPECT_EQ(controller->state(), SummonPanelState(P::Finishing{u"hands free words"_qs}));
    dictation->final(u"hands free words"_qs);
    EXPECT_EQ(title(panel.get()), u"Draft saved for Ada \u2014 not sent"_qs);

    xdotool({u"key"_qs, u"alt+space"_qs});
    EXPECT_TRUE(QTest::qWaitFor([&] { return quickChats == 1; }, 3000));
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(SummonPanelWindow, theChooserAndANoticeWithWordsToCopy)
{
    composer->selected.reset();
    xdotool({u"keydown"_qs, u"alt+space"_qs});
    ASSERT_TRUE(waitFor<P::Listening>());
    // A hold is a length of time: the keys stay down past the threshold.
    QTest::qWait(400);
    xdotool({u"keyup"_qs, u"space"_qs});
    xdotool({u"keyup"_qs, u"alt"_qs});
    ASSERT_TRUE(waitFor<P::Finishing>());
    dictation->final(u"book the train"_qs);
    ASSERT_TRUE(waitFor<P::Choosing>());
    EXPECT_EQ(title(panel.get()), u"Save as a draft for\u2026"_qs);
    expectNamedButtons(panel.get());
    shoot(panel.get(), u"choosing"_qs);
    QPushButton *pickBo = nullptr;
    for (QPushButton *b : panel->findChildren<QPushButton *>(u"summon.candidate"_qs))
        if (b->text() == u"Bo")
            pickBo = b;
    ASSERT_NE(pickBo, nullptr);
    QTest::mouseClick(pickBo, Qt::LeftButton);
    EXPECT_EQ(title(panel.get()), u"Draft saved for Bo \u2014 not sent"_qs);
    EXPECT_EQ(composer->selected, u"t-bo"_qs);

    composer->isSignedIn = false;
    controller->startHandsFree();
    controller->done();
    dictation->final(u"keep these words"_qs);
    ASSERT_TRUE(waitFor<P::Notice>());
    EXPECT_EQ(panel->findChild<QLabel *>(u"summon.message"_qs)->text(), SummonDictationCopy::signedOut);
    expectNamedButtons(panel.get());
    shoot(panel.get(), u"notice"_qs);
    QTest::mouseClick(panel->findChild<QPushButton *>(u"summon.copy"_qs), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"keep these words"_qs);
    EXPECT_TRUE(panel->isVisible());
    QTest::mouseClick(panel->findChild<QPushButton *>(u"summon.close"_qs), Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
}

// A computer without a sound device: the system's own dictation cannot listen. A tap of the shortcut
// still opens Quick chat, however early or late the failure comes; a hold ends on the failure's sentence.
TEST_F(SummonPanelWindow, withoutASoundDeviceATapOpensQuickChatAndAHoldSaysWhy)
{
    // The fixture's scripted dictation gives way to the system's, over a sound server that is not there.
    panel.reset();
    controller.reset();
    qputenv("PULSE_SERVER", "unix:/nonexistent/tarsel-test-no-sound");
    SummonController::Services services;
    services.hotKeys = std::make_shared<Platform::X11GlobalHotKeys>();
    controller = std::make_unique<SummonController>(composer, std::make_shared<Platform::Preferences>(),
                                                    std::move(services));
    controller->onQuickChat = [this] { ++quickChats; };
    controller->setActive(true);
    controller->syncShortcutRegistration();
    ASSERT_EQ(controller->registrationProblem(), std::nullopt);
    panel = std::make_unique<SummonPanel>(controller.get());

    xdotool({u"key"_qs, u"alt+space"_qs});
    EXPECT_TRUE(QTest::qWaitFor([&] { return quickChats == 1; }, 5000))
        << "state " << controller->state().index() << " gesture " << controller->gesture().phase().index();
    EXPECT_FALSE(panel->isVisible());

    xdotool({u"keydown"_qs, u"alt+space"_qs});
    ASSERT_TRUE(waitFor<P::Notice>());
    const QString sentence = panel->findChild<QLabel *>(u"summon.message"_qs)->text();
    std::cout << "the panel says: " << sentence.toStdString() << std::endl;
    // A hold is a length of time: the keys stay down past the threshold.
    QTest::qWait(int(SummonGesture::defaultHoldThreshold * 1000) + 200);
    xdotool({u"keyup"_qs, u"space"_qs});
    xdotool({u"keyup"_qs, u"alt"_qs});
    // Asserts that no quick chat follows: a bounded wait runs past the window in which a tap would count.
    QTest::qWait(int(SummonGesture::defaultDoubleTapWindow * 1000) + 200);
    EXPECT_EQ(quickChats, 1) << "a hold is not a tap";
    ASSERT_TRUE(std::holds_alternative<P::Notice>(controller->state()));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->findChild<QLabel *>(u"summon.message"_qs)->text(), sentence);
    EXPECT_NE(sentence, SummonDictationCopy::tooShort);
    EXPECT_FALSE(controller->gesture().isActive());
    expectNamedButtons(panel.get());
    shoot(panel.get(), u"no-sound-device"_qs);

    // The next tap opens Quick chat again, and the sentence goes.
    xdotool({u"key"_qs, u"alt+space"_qs});
    EXPECT_TRUE(QTest::qWaitFor([&] { return quickChats == 2; }, 5000));
}

// A microphone that cannot open is told in a card that holds the whole sentence, not its first line.
TEST_F(SummonPanelWindow, aMicrophoneThatCannotOpenIsToldWhole)
{
    controller->startHandsFree();
    ASSERT_TRUE(waitFor<P::Listening>());
    dictation->error(u"mic-failed"_qs);
    ASSERT_TRUE(waitFor<P::Notice>());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    auto *message = panel->findChild<QLabel *>(u"summon.message"_qs);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(),
              u"Tarsel couldn't open the microphone. Check that an input device is connected."_qs);
    // The sentence wraps; the label is as tall as its lines at its width and lies inside the panel.
    const int lines = message->heightForWidth(message->width()) / message->fontMetrics().lineSpacing();
    EXPECT_GE(lines, 2) << "the card is narrower than the sentence";
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    const QRect inPanel(message->mapTo(panel.get(), QPoint(0, 0)), message->size());
    EXPECT_TRUE(panel->rect().contains(inPanel)) << "message " << inPanel.y() << "+" << inPanel.height()
                                                 << " in a panel " << panel->height() << " high";
    auto *close = panel->findChild<QPushButton *>(u"summon.close"_qs);
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(panel->rect().contains(QRect(close->mapTo(panel.get(), QPoint(0, 0)), close->size())));
    expectNamedButtons(panel.get());
    shoot(panel.get(), u"microphone-failed"_qs);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
}

} // namespace
