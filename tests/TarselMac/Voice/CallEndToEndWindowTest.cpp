// Voice in the whole application, on its own local server and a scripted provider, with a private sound
// server whose microphone the test talks into (tests/support/with-test-audio): the test signs up, creates
// the first agent, turns its "Read replies aloud" on and hears its first reply read; then it calls the
// teammate and speaks into the microphone: the server receives exactly the words, the teammate's narration
// and then its reply are spoken in that order, and listening resumes; Escape while the teammate thinks
// listens again at once and leaves that reply unspoken; a last sentence is heard, and the call hangs up.
// The voices are recorders (what speech-dispatcher says is not observable); the recogniser is the real one.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/TeammateSettings/BotSettingsView.h"
#include "TarselMac/Voice/CallController.h"
#include "TarselMac/Voice/CallView.h"
#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "support/SpokenFixture.h"
#include "support/TestHttpServer.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include "support/RequiredTools.h"
#include "support/WindowStill.h"
#include <nlohmann/json.hpp>

using namespace WholeApplication;
using TarselMacCore::LiveSessionModel;
using namespace std::chrono_literals;

namespace {

const QString welcomeReply = QStringLiteral("Happy to help with work and projects.");
const QString plumberWords = QStringLiteral("please remind me to call the plumber tomorrow morning");
const QString plumberReply = QStringLiteral("I will remind you to call the plumber tomorrow morning.");
const QString alarmWords = QStringLiteral("set an alarm for seven");
const QString lateReply = QStringLiteral("This reply comes after the user moved on.");
const QString alarmReply = QStringLiteral("Your alarm is set for seven.");
const QString narration = QStringLiteral("Updated its memory");

// The model provider of the teammate: the welcome answer gets a short reply; the plumber request first
// saves a memory (a tool step the call narrates) and then replies; the first alarm request is answered
// only after three seconds, a later one at once.
class VoiceProvider {
public:
    TestSupport::ScriptedReply operator()(const TestSupport::RecordedRequest &request)
    {
        const std::optional<EndToEnd::ChatMessage> last = EndToEnd::lastMessage(request.body);
        if (!last)
            return TestSupport::ScriptedReply::json(400, R"({"error":{"message":"bad request"}})");
        const QString content = QString::fromStdString(last->content);
        if (last->role == "tool")
            return reply(plumberReply);
        if (content == plumberWords) {
            const nlohmann::json call = {
                {"index", 0},
                {"id", "call_memory"},
                {"type", "function"},
                {"function",
                 {{"name", "update_memory"},
                  {"arguments", nlohmann::json{{"text", "Call the plumber tomorrow morning."}}.dump()}}}};
            return TestSupport::ScriptedReply::stream(
                {{EndToEnd::chatEvent({{"tool_calls", nlohmann::json::array({call})}}), 0},
                 {"data: [DONE]\n\n", 0}});
        }
        if (content == alarmWords) {
            TestSupport::ScriptedReply answer = reply(m_alarms++ == 0 ? lateReply : alarmReply);
            if (m_alarms == 1)
                answer.headDelayMs = 3000;
            return answer;
        }
        return reply(content.contains(QStringLiteral("Work & projects")) ? welcomeReply
                                                                         : QStringLiteral("Noted."));
    }

private:
    static TestSupport::ScriptedReply reply(const QString &text)
    {
        return TestSupport::ScriptedReply::stream(
            {{EndToEnd::chatEvent({{"content", text.toStdString()}}), 0}, {"data: [DONE]\n\n", 0}});
    }
    int m_alarms = 0;
};

// The voices of the application: each notes what it is asked to say as "<voice number>: text" (and
// "<n>: <stop>"), and finishes a text a quarter of a second after it began, unless a stop or a newer text
// came first, as the system voice does.
struct VoiceLog {
    QStringList lines;
    int voices = 0;
    // What voice number `voice` was asked to say, its stops left out.
    QStringList of(int voice) const
    {
        QStringList texts;
        const QString prefix = QString::number(voice) + QStringLiteral(": ");
        for (const QString &line : lines) {
            if (line.startsWith(prefix) && line.mid(prefix.size()) != QStringLiteral("<stop>"))
                texts << line.mid(prefix.size());
        }
        return texts;
    }
};

class RecordingVoice final : public QObject, public Platform::SpeechOutput {
public:
    explicit RecordingVoice(std::shared_ptr<VoiceLog> log)
        : m_log(std::move(log))
        , m_number(++m_log->voices)
    {
    }
    void speak(const QString &text, Completion onFinish) override
    {
        note(text);
        const int utterance = ++m_utterance;
        m_pending = std::move(onFinish);
        QTimer::singleShot(250, this, [this, utterance] {
            if (utterance == m_utterance)
                finish();
        });
    }
    void stop() override
    {
        note(QStringLiteral("<stop>"));
        ++m_utterance;
        finish();
    }

private:
    void note(const QString &text)
    {
        m_log->lines << QString::number(m_number) + QStringLiteral(": ") + text;
    }
    void finish()
    {
        if (Completion done = std::exchange(m_pending, {}))
            done();
    }
    std::shared_ptr<VoiceLog> m_log;
    int m_number;
    int m_utterance = 0;
    Completion m_pending;
};

// The texts of the messages of `threadId` with that role and kind, in order.
QStringList texts(LiveSessionModel *live, const QString &threadId, ZuzodozizOrir::Message::Role role,
                  ZuzodozizOrir::Message::Kind kind = ZuzodozizOrir::Message::Kind::text)
{
    QStringList found;
    for (const ZuzodozizOrir::Message &message : live->transcript(threadId)) {
        if (message.role == role && message.kind == kind && message.text)
            found << *message.text;
    }
    return found;
}

// The user messages the provider was asked about, in order (each turn's last user message).
QStringList providerHeard(const TestSupport::TestHttpServer &provider)
{
    QStringList heard;
    for (const TestSupport::RecordedRequest &request : provider.requests()) {
        const std::optional<EndToEnd::ChatMessage> last = EndToEnd::lastMessage(request.body);
        if (last && last->role == "user")
            heard << QString::fromStdString(last->content);
    }
    return heard;
}

} // namespace

TEST(CallEndToEndWindow, readAloudThenACallHeardSpokenInterruptedAndHungUp)
{
    if (TestSupport::testMicrophonePipe().isEmpty())
        GTEST_SKIP() << "runs under tests/support/with-test-audio";
    if (!TestSupport::canSpeakFixtures()) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "flite and sox make the spoken fixtures";
        GTEST_SKIP() << "no flite or sox";
    }
    if (!runsHere(QStringLiteral("CallEndToEndWindow.readAloudThenACallHeardSpokenInterruptedAndHungUp"),
                  230000))
        return;
    const QByteArray plumber = TestSupport::spokenByFlite(plumberWords);
    const QByteArray alarm = TestSupport::spokenByFlite(alarmWords);
    ASSERT_FALSE(plumber.isEmpty() || alarm.isEmpty());

    TestSupport::TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler(VoiceProvider());
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(provider.origin()))
        environment.insert(name, value);
    auto voices = std::make_shared<VoiceLog>();
    Running running(environment, {}, [voices](TarselMac::TarselMacApp::Factories &factories) {
        factories.speaker = [voices] {
            return new TarselMac::ReplySpeaker([voices] { return std::make_unique<RecordingVoice>(voices); });
        };
    });
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("voice-call@example.test")));
    QMainWindow *window = running.window;
    LiveSessionModel *live = running.app->live();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // The first agent, from the workspace's welcome.
    ASSERT_TRUE(running.openWorkspace());
    QLineEdit *name = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (name = newest<QLineEdit>(window, QStringLiteral("first-agent-name"))); }));
    QTest::keyClicks(name, QStringLiteral("Echo"));
    QTest::mouseClick(newest<QPushButton>(window, QStringLiteral("first-agent-create")), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            return live->fleet().bots.size() == 1 && running.app->liveWindows()->frontSelection() &&
                   live->fleet().bots.first().name == QStringLiteral("Echo");
        },
        20s));
    const QString botId = live->fleet().bots.first().id;
    const QString threadId = live->fleet().bots.first().threadId;
    auto *conversation = newest<TarselMac::LiveConversationView>(window, QStringLiteral("live-conversation"));
    ASSERT_TRUE(conversation);

    // "Read replies aloud" on, in the teammate's settings.
    QPushButton *settingsTool = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (settingsTool = newest<QPushButton>(window, QStringLiteral("native-bot-settings"))); }));
    QTest::mouseClick(settingsTool, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return conversation->settingsSheet() != nullptr; }));
    TarselMac::BotSettingsView *settings = conversation->settingsSheet();
    auto *speakReplies = settings->findChild<QAbstractButton *>(QStringLiteral("settings-speak-replies"));
    ASSERT_TRUE(speakReplies);
    QTest::mouseClick(speakReplies, Qt::LeftButton, {}, QPoint(8, speakReplies->height() / 2)); // on its box
    ASSERT_TRUE(TestSupport::waitUntil([&] { return settings->saveButton()->isEnabled(); }));
    QTest::mouseClick(settings->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            return live->fleet().bots.value(0).speakReplies.value_or(false) && !conversation->settingsSheet();
        },
        20s));

    // Its first reply is read aloud as it finishes.
    QWidget *question = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (question = newest(window, QStringLiteral("welcome-question"))); }, 10s));
    auto *workAndProjects =
        question->findChild<QPushButton *>(QStringLiteral("welcome-option-Work & projects"));
    ASSERT_TRUE(workAndProjects);
    QTest::mouseClick(workAndProjects, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !voices->lines.isEmpty(); }, 30s))
        << "nothing was read aloud; the teammate said "
        << texts(live, threadId, ZuzodozizOrir::Message::Role::bot).join(u" | ").toStdString();
    EXPECT_EQ(voices->of(1), QStringList{welcomeReply});
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !running.app->speaker()->speakingMessageId().has_value(); }));

    // A draft the user was writing stays where it is through the call.
    QPlainTextEdit *field = newest<QPlainTextEdit>(window, QStringLiteral("composer-field"));
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("an unsent note"));

    // The call: it listens on this computer's microphone.
    QPushButton *callTool = newest<QPushButton>(window, QStringLiteral("native-bot-call"));
    ASSERT_TRUE(callTool);
    QTest::mouseClick(callTool, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return conversation->call() != nullptr; }));
    TarselMac::CallController *call = conversation->call();
    QPointer<TarselMac::CallView> sheet;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (sheet = window->findChild<TarselMac::CallView *>()) && sheet->isVisible(); }));
    EXPECT_EQ(running.app->speaker()->botOnCall(), botId);
    EXPECT_EQ(sheet->phaseLabel()->text(), QStringLiteral("Listening\u2026"));
    const int callVoice = voices->voices;
    EXPECT_EQ(callVoice, 2) << "the call speaks with a voice of its own";
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(sheet, QStringLiteral("call-listening"));

    // The words go to the teammate exactly as said; its narration and then its reply are spoken, and
    // listening resumes.
    TestSupport::MicrophonePlayer microphone;
    microphone.play(plumber, 1000);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return texts(live, threadId, ZuzodozizOrir::Message::Role::user).contains(plumberWords); },
        30s))
        << "heard: " << call->heard().toStdString() << " | partial: " << call->partial().toStdString()
        << " | phase: " << sheet->phaseLabel()->text().toStdString();
    EXPECT_EQ(call->heard(), plumberWords);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return voices->of(callVoice).size() >= 2; }, 30s))
        << voices->lines.join(u" | ").toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return call->phase() == TarselMacCore::CallPhase::listening();
    })) << sheet->phaseLabel()->text().toStdString();
    EXPECT_EQ(voices->of(callVoice), (QStringList{narration, plumberReply}));
    EXPECT_EQ(providerHeard(provider).last(), plumberWords);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("an unsent note"));
    EXPECT_EQ(voices->of(1), QStringList{welcomeReply})
        << "read-aloud leaves the call's teammate to the call";

    // Escape while the teammate thinks: listening starts again at once and the reply is never spoken.
    microphone.play(alarm, 1000);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return call->phase() == TarselMacCore::CallPhase::waiting(); }, 30s))
        << "heard: " << call->heard().toStdString();
    EXPECT_EQ(sheet->phaseLabel()->text(), QStringLiteral("Thinking\u2026"));
    EXPECT_EQ(call->heard(), alarmWords);
    shoot(sheet, QStringLiteral("call-thinking"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(call->phase(), TarselMacCore::CallPhase::listening());
    EXPECT_EQ(sheet->phaseLabel()->text(), QStringLiteral("Listening\u2026"));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return texts(live, threadId, ZuzodozizOrir::Message::Role::bot).contains(lateReply); }, 30s));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !live->fleet().bots.value(0).busy.value_or(false); }, 20s));
    // Asserts that the late reply is never spoken: a bounded wait gives speech started by mistake time to
    // show.
    QTest::qWait(500);
    EXPECT_FALSE(voices->lines.join(u'\n').contains(lateReply)) << voices->lines.join(u" | ").toStdString();
    EXPECT_EQ(call->phase(), TarselMacCore::CallPhase::listening());

    // The microphone is open again: the next words are heard and answered aloud.
    microphone.play(alarm, 500);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return voices->of(callVoice).contains(alarmReply); }, 40s))
        << voices->lines.join(u" | ").toStdString();
    EXPECT_EQ(providerHeard(provider).filter(alarmWords).size(), 2);

    // Hang up: the sheet closes, the call lets go of read-aloud's teammate.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return call->phase() == TarselMacCore::CallPhase::listening(); }));
    QTest::mouseClick(sheet->hangUpButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    EXPECT_FALSE(conversation->call());
    EXPECT_FALSE(running.app->speaker()->botOnCall().has_value());
    microphone.wait();
}
