// The system voice over speech-dispatcher, on a private sound server whose output goes nowhere
// (tests/support/with-test-audio): one completion per text, per stop, and the cancel of a replaced text never
// completes the text that replaced it.

#include "Platform/SpeechEngine.h"
#include "Platform/SystemSpeechOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using Platform::SystemSpeechOutput;

namespace {

struct Heard {
    QStringList finished;
    QElapsedTimer clock;
    qint64 at = -1;
    // How often the synthesiser has reported itself speaking.
    int speakings = 0;
};

// The system synthesiser, watched for the moment it starts speaking.
SystemSpeechOutput::EngineFactory watched(Heard &heard)
{
    return [&heard] {
        std::unique_ptr<Platform::SpeechEngine> engine = Platform::SpeechEngine::system();
        QObject::connect(engine.get(), &Platform::SpeechEngine::stateChanged, engine.get(),
                         [&heard](Platform::SpeechEngine::State state) {
                             if (state == Platform::SpeechEngine::State::speaking)
                                 ++heard.speakings;
                         });
        return engine;
    };
}

void speak(SystemSpeechOutput &voice, Heard &heard, const QString &text)
{
    voice.speak(text, [&heard, text] {
        heard.finished << text;
        heard.at = heard.clock.elapsed();
    });
}

} // namespace

TEST(SystemSpeechOutputSpeechd, eachTextAndEachStopCompletesOnceAndOnlyItsOwn)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs tests/support/with-test-audio";
    Heard heard;
    SystemSpeechOutput voice(watched(heard));
    heard.clock.start();

    // A text spoken to its end.
    speak(voice, heard, u"Hello there."_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.finished.isEmpty(); }, 15000));
    EXPECT_EQ(heard.finished, QStringList{u"Hello there."_qs});

    // B replaces A while A is spoken; A's late cancel must not end B, which takes a second or more.
    heard.finished.clear();
    int speakings = heard.speakings;
    speak(voice, heard, u"This first sentence is rather long and will be cut off in the middle."_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.speakings > speakings; }, 15000)) << "A is never spoken";
    const qint64 replacedAt = heard.clock.elapsed();
    speak(voice, heard, u"The second sentence is read to its very end, word by word."_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.finished.isEmpty(); }, 15000));
    EXPECT_EQ(heard.finished, QStringList{u"The second sentence is read to its very end, word by word."_qs});
    EXPECT_GT(heard.at - replacedAt, 800) << "completed by the first sentence's cancel";
    // Asserts that no second completion comes: a bounded wait gives A's late cancel, some 15 ms after the
    // fact, time to arrive.
    QTest::qWait(300);
    EXPECT_EQ(heard.finished.size(), 1);

    // A stop completes the text at once, and once.
    heard.finished.clear();
    speakings = heard.speakings;
    speak(voice, heard, u"This sentence is stopped before it ends, so its end never comes."_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.speakings > speakings; }, 15000)) << "never spoken";
    const qint64 stoppedAt = heard.clock.elapsed();
    voice.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.finished.isEmpty(); }, 2000));
    EXPECT_LT(heard.at - stoppedAt, 200);
    // Asserts that the stop completes the text once: a bounded wait gives the synthesiser's late report of
    // the cut-off text time to arrive.
    QTest::qWait(500);
    EXPECT_EQ(heard.finished.size(), 1);
}
