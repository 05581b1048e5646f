// Dictation with the real recogniser: sentences spoken by flite's awb voice and decoded by pocketsphinx, once
// straight into the recogniser and once through a private sound server's microphone (tests/support/
// with-test-audio). Only sentences that this voice and model agree on are used: these check the wiring, not
// the recogniser's accuracy.

#include "Platform/PocketSphinxRecognizer.h"
#include "TarselMacCore/Voice/Dictation.h"
#include "support/SpokenFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace TarselMacCore;

namespace {

const QStringList fixtureSentences{
    u"please remind me to call the plumber tomorrow morning"_qs,
    u"set an alarm for seven"_qs,
};

QString eventText(const DictationEvent &event)
{
    if (auto *p = std::get_if<DictationPartial>(&event))
        return u"partial:"_qs + p->text;
    if (auto *f = std::get_if<DictationFinal>(&event))
        return u"final:"_qs + f->text;
    return u"error:"_qs + std::get<DictationError>(event).code;
}

struct EnvironmentValue {
    QByteArray name, old;
    bool had;
    EnvironmentValue(const char *n, const QByteArray &value)
        : name(n)
        , old(qgetenv(n))
        , had(qEnvironmentVariableIsSet(n))
    {
        qputenv(n, value);
    }
    ~EnvironmentValue()
    {
        if (had)
            qputenv(name.constData(), old);
        else
            qunsetenv(name.constData());
    }
};

// Runs one session with this computer's services until it ends; returns its events.
QStringList runSession(Dictation &dictation, std::optional<int> endpointMs, int timeoutMs = 15000)
{
    QStringList events;
    bool ended = false;
    dictation.setOnEvent([&](const DictationEvent &event) {
        events << eventText(event);
        ended = ended || !std::holds_alternative<DictationPartial>(event);
    });
    dictation.start(endpointMs, true);
    if (!QTest::qWaitFor([&] { return ended; }, timeoutMs))
        events << u"(no end)"_qs;
    return events;
}

} // namespace

TEST(DictationAudio, RecogniserDecodesFixtureSentencesExactly)
{
    auto recognizer = Platform::PocketSphinxRecognizer::make(u"en_US"_qs);
    ASSERT_TRUE(recognizer) << "pocketsphinx-en-us is installed";
    ASSERT_TRUE(recognizer->isAvailable());
    quint64 session = 0;
    for (const QString &sentence : fixtureSentences) {
        const QByteArray samples = TestSupport::spokenByFlite(sentence);
        ASSERT_FALSE(samples.isEmpty()) << "flite and sox make the fixture";
        std::optional<QString> final;
        int partials = 0;
        recognizer->begin(++session, [&](const ZuzodozizOrir::SpeechRecognitionResult &r) {
            EXPECT_EQ(r.session, session);
            EXPECT_FALSE(r.error);
            if (r.isFinal)
                final = r.text;
            else
                ++partials;
        });
        for (qsizetype at = 0; at < samples.size(); at += 3200)
            recognizer->append(samples.mid(at, 3200));
        recognizer->endAudio();
        ASSERT_TRUE(QTest::qWaitFor([&] { return final.has_value(); }, 10000)) << sentence.toStdString();
        EXPECT_EQ(*final, sentence);
        EXPECT_GT(partials, 0) << "partial texts come while the audio is decoded";
    }
}

TEST(DictationAudio, AbandonedUtteranceReportsNothing)
{
    auto recognizer = Platform::PocketSphinxRecognizer::make(u"C"_qs);
    ASSERT_TRUE(recognizer && recognizer->isAvailable()) << "the C locale reads as US English";
    const QByteArray samples = TestSupport::spokenByFlite(fixtureSentences.first());
    int reports = 0;
    recognizer->begin(1, [&](const ZuzodozizOrir::SpeechRecognitionResult &) { ++reports; });
    recognizer->append(samples);
    recognizer->cancel();
    recognizer->endAudio();

    // The recogniser is usable for the next utterance. Its reports come in the order the audio was
    // decoded, so once the next one's final text is here a report of the abandoned one would be too.
    std::optional<QString> final;
    recognizer->begin(2, [&](const ZuzodozizOrir::SpeechRecognitionResult &r) {
        if (r.isFinal)
            final = r.text;
    });
    recognizer->append(samples);
    recognizer->endAudio();
    ASSERT_TRUE(QTest::qWaitFor([&] { return final.has_value(); }, 10000));
    EXPECT_EQ(*final, fixtureSentences.first());
    EXPECT_EQ(reports, 0);
}

// Each session makes a new recogniser: it takes over the model that the one before loaded, even when that
// one was given up in the middle of an utterance, and decodes as a freshly loaded one does.
TEST(DictationAudio, NextRecogniserTakesOverTheLoadedModel)
{
    const QByteArray samples = TestSupport::spokenByFlite(fixtureSentences.last());
    ASSERT_FALSE(samples.isEmpty());
    int partials = 0;
    {
        auto first = Platform::PocketSphinxRecognizer::make(u"en_US"_qs);
        ASSERT_TRUE(first && first->isAvailable());
        first->begin(1, [&](const ZuzodozizOrir::SpeechRecognitionResult &) { ++partials; });
        first->append(samples.left(samples.size() / 2));
        // Given up once it has decoded part of the utterance, not before it began.
        ASSERT_TRUE(QTest::qWaitFor([&] { return partials > 0; }, 10000));
    }
    QElapsedTimer clock;
    clock.start();
    auto second = Platform::PocketSphinxRecognizer::make(u"en_US"_qs);
    ASSERT_TRUE(second && second->isAvailable());
    // Loading the model takes a few tenths of a second; taking a loaded one over, next to nothing.
    EXPECT_LT(clock.elapsed(), 50) << "the model was loaded again";
    std::optional<QString> final;
    second->begin(2, [&](const ZuzodozizOrir::SpeechRecognitionResult &r) {
        if (r.isFinal)
            final = r.text;
    });
    for (qsizetype at = 0; at < samples.size(); at += 3200)
        second->append(samples.mid(at, 3200));
    second->endAudio();
    ASSERT_TRUE(QTest::qWaitFor([&] { return final.has_value(); }, 10000));
    EXPECT_EQ(*final, fixtureSentences.last());
}

TEST(DictationAudio, CallTurnThroughTheMicrophoneEndsAtTheEndpoint)
{
    const QByteArray fifo = qgetenv("TARSEL_TEST_MIC_FIFO");
    if (fifo.isEmpty())
        GTEST_SKIP() << "runs under tests/support/with-test-audio";
    const QString sentence = fixtureSentences.first();
    const QByteArray samples = TestSupport::spokenByFlite(sentence);
    ASSERT_FALSE(samples.isEmpty());

    Dictation dictation;
    TestSupport::MicrophonePlayer microphone;
    QObject::connect(&dictation, &Dictation::listeningChanged, [&](bool on) {
        // The voice reaches the microphone shortly after listening starts.
        if (on)
            microphone.play(samples, 300);
    });
    const QStringList events = runSession(dictation, 1200, 30000);
    microphone.wait();
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), u"final:"_qs + sentence) << events.join(u" | "_qs).toStdString();
    EXPECT_TRUE(events.first().startsWith(u"partial:"_qs));
    EXPECT_FALSE(dictation.isListening());
}

TEST(DictationAudioWithoutSoundServer, MicrophoneFailsWithoutASoundServer)
{
    if (!qgetenv("TARSEL_TEST_MIC_FIFO").isEmpty())
        GTEST_SKIP() << "runs without a sound server";
    Dictation dictation;
    EXPECT_EQ(runSession(dictation, 1200), QStringList{u"error:mic-failed"_qs});
    EXPECT_EQ(dictation.lastError(), u"mic-failed"_qs);
}

TEST(DictationAudioWithoutSoundServer, ModelProblemsGiveTheirCodes)
{
    QTemporaryDir empty;
    {
        EnvironmentValue models("TARSEL_SPEECH_MODELS", QFile::encodeName(empty.path()));
        Dictation dictation;
        EXPECT_EQ(runSession(dictation, std::nullopt), QStringList{u"error:on-device-unavailable"_qs});
    }

    // A model whose acoustic files were cut short does not load.
    QTemporaryDir broken;
    const QString source = u"/usr/share/pocketsphinx/model/en-us"_qs;
    QProcess copy;
    copy.start(u"cp"_qs, {u"-r"_qs, source, broken.path()});
    ASSERT_TRUE(copy.waitForFinished(20000) && copy.exitCode() == 0);
    for (const QString &name : {u"mdef"_qs, u"means"_qs}) {
        QFile part(broken.filePath(u"en-us/en-us/"_qs + name));
        ASSERT_TRUE(part.resize(20));
    }
    {
        EnvironmentValue models("TARSEL_SPEECH_MODELS", QFile::encodeName(broken.path()));
        Dictation dictation;
        EXPECT_EQ(runSession(dictation, std::nullopt), QStringList{u"error:recognizer-unavailable"_qs});
    }
}
