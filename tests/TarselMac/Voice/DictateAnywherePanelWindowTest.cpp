// Dictation into another program as a person uses it: Super+Alt+Space held with xdotool over a small text
// field program on the test display, scripted dictation, and the real ways of typing into that program on a
// private session bus (its accessibility bus off at first, switched on by the panel's button). Each panel
// state is shot.
#include "TarselMac/Voice/DictateAnywherePanel.h"

#include "TarselMacCore/Voice/VoiceFakes.h"

#include "Platform/PlatformWords.h"
#include "Platform/Preferences.h"
#include "Platform/X11GlobalHotKeys.h"
#include "TarselMacCore/Voice/DesktopTextInsertion.h"
#include "TarselMacCore/Voice/DictateAnywhereController.h"
#include "TarselMacCore/Voice/SummonDraftRouter.h"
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

#include "support/RequiredTools.h"
#include "support/WindowStill.h"
#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace VoiceFakes;
namespace D = DictateAnywhereStates;

namespace {

// Runs xdotool to its end, so the key events have gone out before the test moves on. The asserts
// leave this helper only: after a failed run the test is marked failed, yet the caller still goes
// on to its next line.
void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(u"xdotool"_qs, arguments);
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Grabs the panel's rectangle from the screen rather than rendering the widget, so the shot shows
// what a person would see there. The panel must be visible by then, and at rest, or the picture
// would catch a frame in the middle of an animation.
void shoot(QWidget *panel, const QString &name)
{
    EXPECT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QPixmap shot =
        panel->screen()->grabWindow(0, panel->x(), panel->y(), panel->width(), panel->height());
    // Without this variable the shot is taken and dropped: a plain run writes no files but still
    // checks that the panel comes to rest.
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (!base.isEmpty()) {
        QDir().mkpath(base);
        shot.save(QDir(base).filePath(name + u".png"));
    }
}

// A label that is not there gives an empty string, so the comparison in the test fails with both
// texts printed instead of crashing on a null pointer.
QString labelText(QWidget *panel, const QString &name)
{
    const auto *label = panel->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

void expectNamedButtons(QWidget *panel)
{
    for (const QPushButton *b : panel->findChildren<QPushButton *>())
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
}

// The other program: one focused text field that reports its text.
class Field {
public:
    explicit Field(const QString &text)
    {
        // Output is collected only while the event loop runs, as it does inside waitFor().
        // canReadLine() leaves a half-written line in the process's buffer until its newline
        // comes, and chopped(1) takes that newline off: "focused\n" is kept as "focused".
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).chopped(1);
        });
        // The helper's error messages go straight to the test's own error stream, so they never
        // mix with the lines matched below.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TEXT_FIELD_HELPER), {text});
    }
    // Closing its input tells the helper to end. One that has not ended after 3 s is killed, since
    // a field left on the display could take the keyboard from the next test.
    ~Field()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    // Matches a whole line anywhere in what has come so far, so a line printed before the call
    // counts too. It says nothing about the order of lines.
    bool waitFor(const QString &line)
    {
        return QTest::qWaitFor([&] { return m_lines.contains(line); }, 10000);
    }
    QString lines() const { return m_lines.join(u'\n'); }

private:
    QProcess m_process;
    QStringList m_lines;
};

class DictateAnywherePanelWindow : public ::testing::Test {
protected:
    // A skip or a fatal failure here keeps the test body from running, but gtest still calls
    // TearDown(), which then resets two empty pointers.
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb" ||
            QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty()) {
            if (TestSupport::toolsMustBePresent())
                FAIL() << "needs the xcb platform and xdotool";
            GTEST_SKIP() << "needs the xcb platform and xdotool";
        }
        DictateAnywhereController::Services services;
        services.hotKeys = std::make_shared<Platform::X11GlobalHotKeys>();
        services.dictation = dictation;
        // The map says x11 whatever session the tests are started from, while DISPLAY is the real
        // one, so the words are typed on the display where xdotool presses the keys.
        services.insertion = DesktopTextInsertion::session(
            {{u"XDG_SESSION_TYPE"_qs, u"x11"_qs}, {u"DISPLAY"_qs, qEnvironmentVariable("DISPLAY")}});
        controller = std::make_unique<DictateAnywhereController>(
            [] { return SummonShortcut::defaultShortcut(); }, std::make_shared<Platform::Preferences>(),
            std::move(services));
        // The shortcut has to be switched on and the controller made active before the
        // registration can be checked. A hot key that could not be registered is reported here,
        // rather than later as a panel that never appears in hold().
        controller->update(DictateAnywherePreferences{true, DictateAnywherePreferences::defaultShortcut()});
        controller->setActive(true);
        controller->sync();
        ASSERT_EQ(controller->registrationProblem(), std::nullopt);
        panel = std::make_unique<DictateAnywherePanel>(controller.get());
    }
    void TearDown() override
    {
        // The panel was given a plain pointer to the controller, so it has to go first.
        panel.reset();
        controller.reset();
    }

    // Holds Super+Alt+Space past the gesture's threshold while `during` runs, then lets go.
    void hold(const std::function<void()> &during)
    {
        QElapsedTimer pressed;
        pressed.start();
        // keydown sends no release, so the three keys stay down after this xdotool process has
        // ended, until the keyup calls below.
        xdotool({u"keydown"_qs, u"super+alt+space"_qs});
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 5000));
        std::cout << "key press to listening panel: " << pressed.elapsed() << " ms (xdotool's start included)"
                  << std::endl;
        during();
        // With a threshold of 0.4 s, say, holdMs is 700: if showing the panel and running `during`
        // took 250 ms, 450 ms are left to wait, and if they took longer the wait is 0. The clock
        // starts before xdotool does, so the extra 300 ms also makes up for its starting time.
        const qint64 holdMs = qint64(SummonGesture::defaultHoldThreshold * 1000) + 300;
        // A hold is a length of time, measured from the press: the keys stay down at least that long.
        QTest::qWait(int(std::max<qint64>(0, holdMs - pressed.elapsed())));
        xdotool({u"keyup"_qs, u"space"_qs});
        xdotool({u"keyup"_qs, u"alt"_qs});
        xdotool({u"keyup"_qs, u"super"_qs});
        // The release only asks the dictation to finish. The words come when the test itself calls
        // final(), after hold() has returned.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dictation->calls.contains(u"finish"_qs); }, 5000));
    }

    // Shared with the controller, so the test can feed words in and read the calls that were made.
    std::shared_ptr<FakeDictation> dictation = std::make_shared<FakeDictation>();
    std::unique_ptr<DictateAnywhereController> controller;
    std::unique_ptr<DictateAnywherePanel> panel;
};

// First, while the fresh session's accessibility bus is off: the words wait to be copied, and the panel's
// button switches the bus on.
TEST_F(DictateAnywherePanelWindow, withoutAccessibilityTheWordsWaitToBeCopied)
{
    // The field has to report its focus before the keys go down, since the words are meant for
    // whatever program is in front at that moment.
    Field field(u"Note:"_qs);
    ASSERT_TRUE(field.waitFor(u"focused"_qs)) << field.lines().toStdString();
    hold([&] {
        EXPECT_EQ(labelText(panel.get(), u"dictate.title"_qs),
                  u"Typing into the app in front \u2014 release to insert"_qs);
        EXPECT_EQ(labelText(panel.get(), u"dictate.transcript"_qs),
                  Platform::PlatformWords::local(u"Speak now. Your voice stays on this Mac."_qs));
        const QRect available = panel->screen()->availableGeometry();
        // QRect::bottom() is one less than the real edge, hence the + 1 on both sides: a panel at
        // y 900 that is 100 high has bottom() 999 and its edge at 1000.
        EXPECT_EQ(panel->geometry().bottom() + 1, available.bottom() + 1 - DictateAnywherePanel::bottomGap);
        EXPECT_NEAR(panel->geometry().center().x(), available.center().x(), 2);
        // The panel must not become the active window, or it would take the keyboard from the
        // field that is to be typed into.
        EXPECT_FALSE(panel->isActiveWindow());
        shoot(panel.get(), u"listening-empty"_qs);
    });
    dictation->final(u"book the train"_qs);
    ASSERT_TRUE(std::holds_alternative<D::Notice>(controller->state()));
    EXPECT_EQ(labelText(panel.get(), u"dictate.message"_qs),
              u"Tarsel needs Accessibility to type into the app in front. Your words are below to copy."_qs);
    EXPECT_EQ(labelText(panel.get(), u"dictate.text"_qs), u"book the train"_qs);
    expectNamedButtons(panel.get());
    shoot(panel.get(), u"needs-accessibility"_qs);

    // One click on the inactive panel acts.
    QTest::mouseClick(panel->findChild<QPushButton *>(u"dictate.copy"_qs), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"book the train"_qs);
    // Copying does not dismiss the notice, as the button that allows access is still to be used.
    EXPECT_TRUE(panel->isVisible());
    QTest::mouseClick(panel->findChild<QPushButton *>(u"dictate.allow"_qs), Qt::LeftButton);
    // Asked through a new session() call with its own environment, not through the insertion the
    // controller holds.
    EXPECT_TRUE(DesktopTextInsertion::session({{u"DISPLAY"_qs, qEnvironmentVariable("DISPLAY")}})->trusted())
        << "the accessibility bus is on";
    QTest::mouseClick(panel->findChild<QPushButton *>(u"dictate.close"_qs), Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    // The field prints a "text:" line when its text changes, so a count of 0 shows it was left
    // alone.
    EXPECT_EQ(field.lines().count(u"text:"_qs), 0) << "nothing was typed";
}

// Counts on the accessibility bus being on, which the test above leaves behind on the shared
// session bus. gtest runs the tests of a suite in the order they are written unless told to
// shuffle them. With access the title can name the program in front.
TEST_F(DictateAnywherePanelWindow, holdingSuperAltSpaceTypesTheWordsIntoTheFieldInFront)
{
    Field field(u"Dear"_qs);
    ASSERT_TRUE(field.waitFor(u"focused"_qs)) << field.lines().toStdString();
    hold([&] {
        EXPECT_EQ(labelText(panel.get(), u"dictate.title"_qs),
                  u"Typing into text-field-helper \u2014 release to insert"_qs);
        dictation->partial(u"thanks for the notes"_qs);
        EXPECT_EQ(labelText(panel.get(), u"dictate.transcript"_qs), u"thanks for the notes"_qs);
        shoot(panel.get(), u"listening"_qs);
    });
    dictation->final(u"thanks for the notes"_qs);
    // A space is put between the text already there and the words: "Dear" and "thanks for the
    // notes" become "Dear thanks for the notes".
    EXPECT_TRUE(field.waitFor(u"text:Dear thanks for the notes"_qs)) << field.lines().toStdString();
    EXPECT_EQ(labelText(panel.get(), u"dictate.title"_qs), u"Typed into text-field-helper"_qs);
    shoot(panel.get(), u"inserted"_qs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 3000)) << "hidden after 1.4 s";

    // Nothing heard: a short notice that goes by itself.
    hold([] {});
    // Two spaces count as nothing heard, so blank words lead to the notice and not to an
    // insertion.
    dictation->final(u"  "_qs);
    EXPECT_EQ(labelText(panel.get(), u"dictate.message"_qs), SummonDictationCopy::nothingHeard);
    expectNamedButtons(panel.get());
    shoot(panel.get(), u"nothing-heard"_qs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 3000)) << "hidden after 1.8 s";
    // The one "text:" line is from the first dictation: its words arrived as a single change, and
    // the blank one typed nothing.
    EXPECT_EQ(field.lines().count(u"text:"_qs), 1) << field.lines().toStdString();
}

} // namespace
