// The system voice over speech-dispatcher, on a private sound server whose output goes nowhere
// (tests/support/with-test-audio): one completion per text, per stop, and the cancel of a replaced text never
// completes the text that replaced it.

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
};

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
    SystemSpeechOutput voice;
    Heard heard;
    heard.clock.start();

    // A text spoken to its end.
    speak(voice, heard, u"Hello there."_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.finished.isEmpty(); }, 15000));
    EXPECT_EQ(heard.finished, QStringList{u"Hello there."_qs});

    // B replaces A while A is spoken; A's late cancel must not end B, which takes a second or more.
    heard.finished.clear();
    speak(voice, heard, u"This first sentence is rather long and will be cut off in the middle."_qs);
    QTest::qWait(700);
    const qint64 replacedAt = heard.clock.elapsed();
    speak(voice, heard, u"The second sentence is read to its very end, word by word."_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.finished.isEmpty(); }, 15000));
    EXPECT_EQ(heard.finished, QStringList{u"The second sentence is read to its very end, word by word."_qs});
    EXPECT_GT(heard.at - replacedAt, 800) << "completed by the first sentence's cancel";
    QTest::qWait(300);
    EXPECT_EQ(heard.finished.size(), 1);

    // A stop completes the text at once, and once.
    heard.finished.clear();
    speak(voice, heard, u"This sentence is stopped before it ends, so its end never comes."_qs);
    QTest::qWait(600);
    const qint64 stoppedAt = heard.clock.elapsed();
    voice.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.finished.isEmpty(); }, 2000));
    EXPECT_LT(heard.at - stoppedAt, 200);
    QTest::qWait(500);
    EXPECT_EQ(heard.finished.size(), 1);
}
