// Summon, dictation into another program, Quick chat and the task pill in the whole application, on its own
// local server and a scripted provider, with the real recogniser listening to a private sound server whose
// microphone the test talks into (tests/support/with-test-audio), and the real hot keys of the test display
// pressed as a person presses them. Each panel state is shot. The delay from the key press to the listening
// panel is printed, never asserted.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Navigation/TarselBotNavigator.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMac/Voice/DictateAnywherePanel.h"
#include "TarselMac/Voice/NotchPill.h"
#include "TarselMac/Voice/QuickChatPanel.h"
#include "TarselMac/Voice/SummonPanel.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "TarselMacCore/Sidebar/FleetSidebarRows.h"
#include "TarselMacCore/Voice/DictateAnywhereController.h"
#include "TarselMacCore/Voice/NotchPanelModel.h"
#include "TarselMacCore/Voice/SummonController.h"
#include "support/SpokenFixture.h"
#include "support/TestHttpServer.h"
#include "support/WindowStill.h"

#include "Platform/AtSpiText.h"
#include "Platform/GlobalHotKeys.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTabWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <nlohmann/json.hpp>

#include "support/RequiredTools.h"
#include <iostream>

using namespace WholeApplication;
using TarselMacCore::LiveSessionModel;
using namespace std::chrono_literals;

namespace {

const QString plumberWords = QStringLiteral("please remind me to call the plumber tomorrow morning");
const QString alarmWords = QStringLiteral("set an alarm for seven");
const QString boardRequest = QStringLiteral("Hold on, then sort the invoices");

// The teammate's model: a message with "Hold on" keeps its turn open (the board task stays running); any
// other gets a short reply.
TestSupport::ScriptedReply provide(const TestSupport::RecordedRequest &request)
{
    const std::optional<EndToEnd::ChatMessage> last = EndToEnd::lastMessage(request.body);
    if (!last)
        return TestSupport::ScriptedReply::json(400, R"({"error":{"message":"bad request"}})");
    if (last->content.find("Hold on") != std::string::npos)
        return TestSupport::ScriptedReply::stream(
            {{EndToEnd::chatEvent({{"content", "Thinking it over"}}), 0}}, "text/event-stream", true);
    return TestSupport::ScriptedReply::stream(
        {{EndToEnd::chatEvent({{"content", "Noted."}}), 0}, {"data: [DONE]\n\n", 0}});
}

void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(u"xdotool"_qs, arguments);
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Keys pressed through the display's XTest extension from this process, so that the moment of the press is
// known without the start of a helper program in it.
class XTestKeyboard {
public:
    XTestKeyboard()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
    }
    ~XTestKeyboard() { xcb_disconnect(m_connection); }
    XTestKeyboard(const XTestKeyboard &) = delete;
    XTestKeyboard &operator=(const XTestKeyboard &) = delete;

    bool send(bool press, xcb_keysym_t keysym)
    {
        const xcb_keycode_t code = keycode(keysym);
        if (!code)
            return false;
        xcb_test_fake_input(m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
        return true;
    }

private:
    xcb_keycode_t keycode(xcb_keysym_t keysym)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
        if (!mapping)
            return 0;
        xcb_keycode_t found = 0;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
        for (int i = 0; i < count && !found; ++i) {
            if (syms[i * mapping->keysyms_per_keycode] == keysym)
                found = xcb_keycode_t(setup->min_keycode + i);
        }
        free(mapping);
        return found;
    }

    xcb_connection_t *m_connection;
};

constexpr xcb_keysym_t altKey = 0xffe9, spaceKey = 0x20;

// The shown floating window of that type, if any.
template <typename T> T *shownPanel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *panel = qobject_cast<T *>(widget); panel && panel->isVisible())
            return panel;
    }
    return nullptr;
}

QString labelText(QWidget *panel, const QString &name)
{
    const auto *label = panel ? newest<QLabel>(panel, name) : nullptr;
    return label ? label->text() : QString();
}

// What is on the screen where the floating window is, as a person sees it.
void shootPanel(QWidget *panel, const QString &name)
{
    EXPECT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (base.isEmpty() || !panel)
        return;
    QDir().mkpath(base);
    panel->screen()
        ->grabWindow(0, panel->x(), panel->y(), panel->width(), panel->height())
        .save(QDir(base).filePath(name + u".png"));
}

// Until the panel's transcript shows the last word of `words`: the sound played has reached the recogniser,
// so letting go now ends nothing early.
bool heardToTheEnd(QWidget *panel, const QString &label, const QString &words)
{
    const QString last = words.section(u' ', -1);
    const bool heard = TestSupport::waitUntil([&] { return labelText(panel, label).contains(last); },
                                              std::chrono::seconds(30));
    EXPECT_TRUE(heard) << "heard only: " << labelText(panel, label).toStdString();
    return heard;
}

void expectNamedControls(QWidget *panel)
{
    for (const QAbstractButton *b : panel->findChildren<QAbstractButton *>()) {
        if (b->isVisible()) {
            EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
        }
    }
}

// The texts of the user's messages of `threadId`, in order.
QStringList userTexts(LiveSessionModel *live, const QString &threadId)
{
    QStringList found;
    for (const ZuzodozizOrir::Message &message : live->transcript(threadId)) {
        if (message.role == ZuzodozizOrir::Message::Role::user && message.text)
            found << *message.text;
    }
    return found;
}

// The other program: one focused text field that reports its text.
class Field {
public:
    explicit Field(const QString &text)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).chopped(1);
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TEXT_FIELD_HELPER), {text});
    }
    ~Field()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool waitFor(const QString &line, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return m_lines.contains(line); }, ms);
    }
    QString lines() const { return m_lines.join(u'\n'); }

private:
    QProcess m_process;
    QStringList m_lines;
};

} // namespace

TEST(SummonEndToEndWindow, summonQuickChatThePillAndDictationIntoAnotherApp)
{
    if (QGuiApplication::platformName() != u"xcb" ||
        QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty()) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "needs the xcb platform and xdotool";
        GTEST_SKIP() << "needs the xcb platform and xdotool";
    }
    if (TestSupport::testMicrophonePipe().isEmpty())
        GTEST_SKIP() << "runs under tests/support/with-test-audio";
    if (!TestSupport::canSpeakFixtures()) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "flite and sox make the spoken fixtures";
        GTEST_SKIP() << "no flite or sox";
    }
    if (!runsHere(QStringLiteral("SummonEndToEndWindow.*"), 280000))
        return;
    const QByteArray plumber = TestSupport::spokenByFlite(plumberWords);
    const QByteArray alarm = TestSupport::spokenByFlite(alarmWords);
    ASSERT_FALSE(plumber.isEmpty() || alarm.isEmpty());

    TestSupport::TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler(&provide);
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(provider.origin()))
        environment.insert(name, value);
    Running running(environment);
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("summon@example.test")));
    QMainWindow *window = running.window;
    LiveSessionModel *live = running.app->live();
    TarselMacCore::SummonController *summon = running.app->summon();
    ASSERT_EQ(summon->registrationProblem(), std::nullopt);

    // The first teammate, Ada, made from the workspace's welcome.
    ASSERT_TRUE(running.openWorkspace());
    QLineEdit *name = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (name = newest<QLineEdit>(window, QStringLiteral("first-agent-name"))); }, 20s));
    QTest::keyClicks(name, QStringLiteral("Ada"));
    QTest::mouseClick(newest<QPushButton>(window, QStringLiteral("first-agent-create")), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return live->fleet().bots.size() == 1 && live->fleet().bots.first().name == u"Ada"; }, 20s));
    const QString adaId = live->fleet().bots.first().id;
    const QString adaThread = live->fleet().bots.first().threadId;

    // Ada's conversation, picked in the sidebar, whatever the window opened on.
    auto *sidebar = window->findChild<TarselMac::FleetSidebar *>();
    ASSERT_TRUE(sidebar);
    int adaRow = -1;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return (adaRow = sidebar->rows()->rowOf(TarselMacCore::FleetRowKind::teammate, adaId)) >= 0;
    }));
    const QModelIndex adaIndex = sidebar->rows()->index(adaRow, 0);
    sidebar->list()->scrollTo(adaIndex);
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {},
                      sidebar->list()->visualRect(adaIndex).center());
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return running.app->liveWindows()->frontSelection() == std::optional<QString>(adaThread); }));
    QPlainTextEdit *composer = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (composer = newest<QPlainTextEdit>(window, QStringLiteral("composer-field"))); }));

    // Alt+Space held while talking: the words show as they are heard, and letting go leaves them as a draft
    // in Ada's conversation. The press goes through XTest from here, so its moment is known.
    TestSupport::MicrophonePlayer microphone;
    XTestKeyboard keyboard;
    {
        ASSERT_TRUE(keyboard.send(true, altKey));
        const double pressed = Platform::GlobalHotKeys::monotonic();
        ASSERT_TRUE(keyboard.send(true, spaceKey));
        TarselMac::SummonPanel *panel = nullptr;
        QDeadlineTimer limit(5000);
        while (!(panel = shownPanel<TarselMac::SummonPanel>()) && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ASSERT_TRUE(panel) << "no listening panel";
        const double shown = Platform::GlobalHotKeys::monotonic();
        while (!(panel->windowHandle() && panel->windowHandle()->isExposed()) && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double exposed = Platform::GlobalHotKeys::monotonic();
        std::cout << "key press to listening panel: shown " << qRound((shown - pressed) * 1000)
                  << " ms, on screen " << qRound((exposed - pressed) * 1000) << " ms" << std::endl;
        EXPECT_EQ(labelText(panel, u"summon.title"_qs), u"Listening \u2014 release to stop"_qs);
        EXPECT_FALSE(panel->isActiveWindow()) << "the panel never takes the keyboard";
        shootPanel(panel, u"summon-listening-empty"_qs);

        microphone.play(plumber, 300);
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return labelText(panel, u"summon.transcript"_qs).contains(u"plumber"_qs); }, 30s))
            << labelText(panel, u"summon.transcript"_qs).toStdString();
        shootPanel(panel, u"summon-listening-words"_qs);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return microphone.done(); }, 30s));
        ASSERT_TRUE(heardToTheEnd(panel, u"summon.transcript"_qs, plumberWords));
        keyboard.send(false, spaceKey);
        keyboard.send(false, altKey);
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return labelText(panel, u"summon.title"_qs) == u"Draft saved for Ada \u2014 not sent"_qs; },
            10s))
            << labelText(panel, u"summon.title"_qs).toStdString();
        expectNamedControls(panel);
        shootPanel(panel, u"summon-draft-saved"_qs);
        EXPECT_EQ(composer->toPlainText(), plumberWords);
        EXPECT_FALSE(userTexts(live, adaThread).contains(plumberWords)) << "a draft is not sent";
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !panel->isVisible(); }, 5s)) << "hidden after 2.5 s";
    }

    // "Send when I let go", and typing into the app in front (which switches the session's accessibility bus
    // on), in the Dictation settings; the composer emptied by hand.
    running.app->showSettings();
    TarselMac::SettingsWindow *settings = running.app->settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    auto *tabs = settings->findChild<QTabWidget *>(u"settings.tabs"_qs);
    ASSERT_TRUE(tabs);
    for (int index = 0; index < tabs->count(); ++index) {
        if (tabs->tabText(index) == u"Dictation")
            tabs->setCurrentIndex(index);
    }
    auto *sendOnRelease = settings->findChild<QCheckBox *>(u"dictation-send-on-release"_qs);
    auto *anywhere = settings->findChild<QCheckBox *>(u"dictation-anywhere-enabled"_qs);
    ASSERT_TRUE(sendOnRelease && sendOnRelease->isVisible() && anywhere);
    EXPECT_FALSE(sendOnRelease->isChecked());
    QTest::mouseClick(sendOnRelease, Qt::LeftButton, {}, QPoint(8, sendOnRelease->height() / 2));
    EXPECT_TRUE(summon->preferences().sendOnRelease);
    EXPECT_FALSE(anywhere->isChecked());
    QTest::mouseClick(anywhere, Qt::LeftButton, {}, QPoint(8, anywhere->height() / 2));
    EXPECT_TRUE(running.app->dictateAnywhere()->preferences().enabled);
    EXPECT_EQ(running.app->dictateAnywhere()->registrationProblem(), std::nullopt);
    // The send caption grew to two lines with the switch: once laid out, none of it is cut off.
    auto *sendCaption = settings->findChild<QLabel *>(QStringLiteral("dictation-send-caption"));
    ASSERT_TRUE(sendCaption);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return sendCaption->height() >= sendCaption->heightForWidth(sendCaption->width());
    })) << sendCaption->height()
        << " < " << sendCaption->heightForWidth(sendCaption->width());
    shoot(settings, u"settings-dictation"_qs);
    settings->close();
    window->activateWindow();
    composer->setFocus();
    QTest::keyClick(composer, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(composer, Qt::Key_Backspace);
    ASSERT_TRUE(composer->toPlainText().isEmpty());

    // Held with xdotool this time: the words go to Ada at once.
    xdotool({u"keydown"_qs, u"alt+space"_qs});
    TarselMac::SummonPanel *panel = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (panel = shownPanel<TarselMac::SummonPanel>()); }, 5s));
    microphone.play(alarm, 300);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return microphone.done(); }, 30s));
    ASSERT_TRUE(heardToTheEnd(panel, u"summon.transcript"_qs, alarmWords));
    xdotool({u"keyup"_qs, u"space"_qs});
    xdotool({u"keyup"_qs, u"alt"_qs});
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return labelText(panel, u"summon.title"_qs) == u"Sent to Ada"_qs; }, 10s))
        << labelText(panel, u"summon.title"_qs).toStdString();
    shootPanel(panel, u"summon-sent"_qs);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return userTexts(live, adaThread).contains(alarmWords); }, 20s))
        << userTexts(live, adaThread).join(u" | ").toStdString();
    EXPECT_TRUE(composer->toPlainText().isEmpty());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !panel->isVisible(); }, 5s));

    // A double tap listens hands-free until Done; what it hears is always left as a draft.
    xdotool({u"key"_qs, u"--delay"_qs, u"60"_qs, u"alt+space"_qs, u"alt+space"_qs});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (panel = shownPanel<TarselMac::SummonPanel>()); }, 5s));
    QPushButton *done = nullptr;
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return (done = newest<QPushButton>(panel, u"summon.done"_qs)); }));
    EXPECT_TRUE(newest<QPushButton>(panel, u"summon.cancel"_qs));
    expectNamedControls(panel);
    shootPanel(panel, u"summon-hands-free"_qs);
    microphone.play(plumber, 300);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return microphone.done(); }, 30s));
    ASSERT_TRUE(heardToTheEnd(panel, u"summon.transcript"_qs, plumberWords));
    // The panel's content is rebuilt as words come: the button is looked up again.
    ASSERT_TRUE((done = newest<QPushButton>(panel, u"summon.done"_qs)));
    QTest::mouseClick(done, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return labelText(panel, u"summon.title"_qs) == u"Draft saved for Ada \u2014 not sent"_qs; },
        10s))
        << labelText(panel, u"summon.title"_qs).toStdString();
    EXPECT_EQ(composer->toPlainText(), plumberWords);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !panel->isVisible(); }, 5s));

    // A tap opens Quick chat; a request for Tarsel Bot becomes a board task that Ada starts.
    xdotool({u"key"_qs, u"alt+space"_qs});
    TarselMac::QuickChatPanel *quickChat = nullptr;
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return (quickChat = shownPanel<TarselMac::QuickChatPanel>()); }, 5s));
    auto *field = quickChat->findChild<QLineEdit *>(u"quick-chat-field"_qs);
    auto *target = quickChat->findChild<QComboBox *>(u"quick-chat-target"_qs);
    ASSERT_TRUE(field && target);
    expectNamedControls(quickChat);
    shootPanel(quickChat, u"quick-chat-open"_qs);
    const int botChoice = target->findText(u"Tarsel Bot"_qs);
    ASSERT_GE(botChoice, 0);
    QTest::mouseClick(target, Qt::LeftButton);
    QAbstractItemView *choices = target->view();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return choices->isVisible(); }));
    QTest::mouseClick(choices->viewport(), Qt::LeftButton, {},
                      choices->visualRect(target->model()->index(botChoice, 0)).center());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return target->currentIndex() == botChoice; }));
    QTest::keyClicks(field, boardRequest);
    shootPanel(quickChat, u"quick-chat-typed"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    QElapsedTimer sent;
    sent.start();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return labelText(quickChat, u"quick-chat-status"_qs) == u"Sent to Tarsel Bot."_qs; }, 20s))
        << labelText(quickChat, u"quick-chat-status"_qs).toStdString();
    shootPanel(quickChat, u"quick-chat-sent"_qs);

    // The pill at the top of the screen shows it running within a poll.
    TarselMacCore::NotchPanelModel *notch = running.app->notch();
    TarselMac::NotchPill *pill = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return notch->summary().running == 1 && (pill = shownPanel<TarselMac::NotchPill>()); }, 25s))
        << notch->summary().headline().toStdString();
    std::cout << "task sent to pill showing it: " << sent.elapsed() << " ms" << std::endl;
    EXPECT_EQ(labelText(pill, u"notch-headline"_qs), u"1 running"_qs);
    const QRect available = pill->screen()->availableGeometry();
    EXPECT_EQ(pill->y(), available.top() + TarselMac::NotchPill::topGap);
    shootPanel(pill, u"pill-running"_qs);
    QTest::mouseClick(newest<QPushButton>(pill, u"notch-pill"_qs), Qt::LeftButton);
    QPushButton *row = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (row = newest<QPushButton>(pill, u"notch-row"_qs)); }));
    expectNamedControls(pill);
    shootPanel(pill, u"pill-expanded"_qs);
    ASSERT_EQ(notch->summary().rows.size(), 1);
    ASSERT_TRUE(notch->summary().rows[0].taskId);
    const QString taskId = *notch->summary().rows[0].taskId;
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return running.app->webBotNavigator()->route() ==
               std::optional<QString>(u"/app/bot/task/"_qs + taskId);
    }));
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        // Tarsel Bot's page, or its stand-in where the page's module is not loaded, found by name.
        for (const QString &name : {u"tarsel-bot-host"_qs, u"tarsel-bot-home"_qs})
            if (QWidget *page = window->findChild<QWidget *>(name); page && page->isVisible())
                return true;
        return false;
    })) << "the task's page is not shown";
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(window, u"tarsel-bot-task"_qs);

    // Super+Alt+Space types into the program in front.
    Field other(u"Dear"_qs);
    ASSERT_TRUE(other.waitFor(u"focused"_qs)) << other.lines().toStdString();
    // A program that has just taken the focus joins the accessibility bus a moment later (a busy machine
    // can make that seconds): as on a desktop where it has been open a while, the key is pressed once a
    // screen reader finds its focused field.
    {
        Platform::AtSpiText accessibility;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                const std::optional<Platform::AtSpiText::Object> focused = accessibility.focused();
                return focused && accessibility.applicationName(*focused) == u"text-field-helper"_qs &&
                       accessibility.textBeforeCaret(*focused) == std::optional<QString>(u"r"_qs);
            },
            15s))
            << "the field's caret after \"Dear\" is not yet readable over the bus";
    }
    xdotool({u"keydown"_qs, u"super+alt+space"_qs});
    TarselMac::DictateAnywherePanel *dictate = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (dictate = shownPanel<TarselMac::DictateAnywherePanel>()); }, 5s));
    EXPECT_EQ(labelText(dictate, u"dictate.title"_qs),
              u"Typing into text-field-helper \u2014 release to insert"_qs);
    microphone.play(alarm, 300);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return labelText(dictate, u"dictate.transcript"_qs).contains(u"alarm"_qs); }, 30s))
        << labelText(dictate, u"dictate.transcript"_qs).toStdString();
    shootPanel(dictate, u"dictate-listening"_qs);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return microphone.done(); }, 30s));
    ASSERT_TRUE(heardToTheEnd(dictate, u"dictate.transcript"_qs, alarmWords));
    xdotool({u"keyup"_qs, u"space"_qs});
    xdotool({u"keyup"_qs, u"alt"_qs});
    xdotool({u"keyup"_qs, u"super"_qs});
    EXPECT_TRUE(other.waitFor(u"text:Dear "_qs + alarmWords, 15000)) << other.lines().toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return labelText(dictate, u"dictate.title"_qs) == u"Typed into text-field-helper"_qs; }, 10s))
        << labelText(dictate, u"dictate.title"_qs).toStdString() << " | "
        << labelText(dictate, u"dictate.message"_qs).toStdString();
    expectNamedControls(dictate);
    shootPanel(dictate, u"dictate-typed"_qs);
}
