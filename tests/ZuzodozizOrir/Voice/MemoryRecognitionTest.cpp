// Memory's listening loop over recorded speech with this computer's recogniser (pocketsphinx comes with
// scripts/install-deps, so a missing model fails here rather than skipping), and the loop's own
// decisions over scripted recognition.
#include "Platform/PocketSphinxRecognizer.h"
#include "ZuzodozizOrir/Memory/MemoryNoteStore.h"
#include "ZuzodozizOrir/Voice/MemoryAudioListener.h"
#include "ZuzodozizOrir/Voice/WavAudio.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>

using namespace ZuzodozizOrir;

namespace {

// Feeds recorded or generated samples through WavAudio, PocketSphinxRecognizer and
// MemoryAudioListener and checks the text and notes that come out. The small helpers make the
// samples, and recognize turns the recogniser's callbacks into one blocking call, so a test can
// hand it to MemoryAudioListener::run as the function that hears one leg. The listener answers
// through two callbacks, one for log lines and one for finished notes, which the tests gather in
// lists or in a MemoryNoteStore. The last test passes a lambda in place of recognize, so its
// result rests on the listener alone.
WavAudio fixture(const char *name)
{
    auto read =
        WavAudio::readFile(QStringLiteral(TARSEL_TEST_DATA_DIR "/memory/") + QString::fromLatin1(name));
    // A refused file comes back as a sentence. ADD_FAILURE is used because a fatal assertion needs
    // a function returning void; the caller goes on with empty samples in a test already marked
    // failed.
    if (auto *sentence = std::get_if<QString>(&read)) {
        ADD_FAILURE() << sentence->toStdString();
        return {};
    }
    return std::get<WavAudio>(read);
}

QByteArray silence(double seconds)
{
    // Whole samples are counted before doubling to bytes, so a 16-bit sample is never split: 0.5 s
    // at 16 kHz is 8000 samples, or 16000 bytes.
    return QByteArray(qsizetype(seconds * WavAudio::sampleRate) * 2, '\0');
}

// Puts a 44-byte PCM header before the samples. The header only states the arguments and the
// samples are not converted, so one changed argument is enough to make a file the reader must
// refuse.
QByteArray wavBytes(const QByteArray &samples, quint16 channels = 1, quint32 rate = 16000, quint16 bits = 16)
{
    QByteArray file("RIFF");
    // Both writers copy the number as the host stores it, so the little-endian order of RIFF holds
    // on a little-endian host.
    const auto put32 = [&](quint32 v) { file.append(reinterpret_cast<const char *>(&v), 4); };
    const auto put16 = [&](quint16 v) { file.append(reinterpret_cast<const char *>(&v), 2); };
    // The RIFF size leaves out its own first 8 bytes: 36 more header bytes plus the samples, so
    // 16000 bytes of samples give 16036.
    put32(quint32(36 + samples.size()));
    file.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    // Bytes per second, 16000 * 1 * 16 / 8 = 32000 for the defaults; the next field is the bytes
    // of one sample across the channels, here 2.
    put32(rate * channels * bits / 8);
    put16(quint16(channels * bits / 8));
    put16(bits);
    file.append("data");
    put32(quint32(samples.size()));
    return file + samples;
}

// Blocks until the recogniser reports an error or a final text, and passes over partial reports.
// If neither comes in time, the result returns as it was constructed, with no error set.
MemoryLegResult recognize(Platform::PocketSphinxRecognizer &recognizer, const QByteArray &samples)
{
    // Static, so legs heard by the same recogniser each begin under a new session number.
    static quint64 session = 0;
    MemoryLegResult result;
    QEventLoop loop;
    recognizer.begin(++session, [&](const SpeechRecognitionResult &report) {
        if (report.error || report.isFinal) {
            // A report without text becomes an empty string, so a finished leg has a text value
            // even when nothing was understood.
            result.text = report.text.value_or(QString());
            if (report.error)
                result.errorDomain = QStringLiteral("test");
            loop.quit();
        }
    });
    recognizer.append(samples);
    recognizer.endAudio();
    // Bounds the wait at 60 s. The loop is the timer's context object, so a timer still pending
    // when this function returns does nothing.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    // Comes before the return because the callback holds references to result and loop, which end
    // with this call.
    recognizer.cancel();
    return result;
}

const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-04T09:15:00Z"), Qt::ISODate);

} // namespace

TEST(WavAudio, ReadsOnlyTheRecognisersForm)
{
    const QByteArray samples = silence(0.5);
    const auto good = WavAudio::read(wavBytes(samples));
    ASSERT_TRUE(std::holds_alternative<WavAudio>(good));
    EXPECT_EQ(std::get<WavAudio>(good).samples, samples);

    // Each row breaks one thing: no RIFF header, two channels, another rate, 8-bit samples, and a
    // file cut at 30 bytes, which is 10 bytes into the 16-byte format chunk.
    const struct {
        QByteArray file;
        const char *starts;
    } refused[] = {
        {"hello", "That is not a WAV file."},
        {wavBytes(samples, 2), "Memory reads WAV files of 16 kHz mono 16-bit PCM."},
        {wavBytes(samples, 1, 44100), "Memory reads WAV files of 16 kHz mono 16-bit PCM."},
        {wavBytes(samples, 1, 16000, 8), "Memory reads WAV files of 16 kHz mono 16-bit PCM."},
        {wavBytes(samples).left(30), "The WAV file is cut short."},
    };
    for (const auto &c : refused) {
        const auto read = WavAudio::read(c.file);
        ASSERT_TRUE(std::holds_alternative<QString>(read)) << c.starts;
        EXPECT_TRUE(std::get<QString>(read).startsWith(QString::fromLatin1(c.starts)))
            << std::get<QString>(read).toStdString();
    }
}

TEST(MemoryRecognition, SpokenFixtureGivesItsKeyWords)
{
    auto recognizer = Platform::PocketSphinxRecognizer::make(QStringLiteral("en_US"));
    // Fatal, because the recogniser is dereferenced on the next line.
    ASSERT_TRUE(recognizer && recognizer->isAvailable()) << "pocketsphinx-en-us is missing";
    const MemoryLegResult result = recognize(*recognizer, fixture("venue.wav").samples);
    ASSERT_FALSE(result.isError());
    const QString text = result.text.value_or(QString()).toLower();
    // Looks for three words in lower case, so other misheard words do not fail the test.
    for (const char *word : {"venue", "conference", "tomorrow"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(word))) << text.toStdString();
}

TEST(MemoryRecognition, TwoConversationsApartBecomeTwoStoredNotes)
{
    auto recognizer = Platform::PocketSphinxRecognizer::make(QStringLiteral("en_US"));
    ASSERT_TRUE(recognizer && recognizer->isAvailable()) << "pocketsphinx-en-us is missing";
    WavAudio joined;
    // The 130 s of silence is what must end the first conversation; the single seconds at the ends
    // only pad the recording.
    joined.samples =
        silence(1) + fixture("venue.wav").samples + silence(130) + fixture("garden.wav").samples + silence(1);

    QTemporaryDir root;
    const MemoryNoteStore store(root.filePath("memory"));
    QStringList report;
    MemoryAudioListener::Options options;
    options.startedAt = start;
    MemoryAudioListener::run(joined, options,
                             [&](const QByteArray &samples) { return recognize(*recognizer, samples); },
                             {[&](const QString &line) { report.append(line); },
                              [&](const MemoryNote &note) { store.save(note); }});

    const auto listing = store.all();
    // The listener's log is printed on failure, since a wrong count is hard to explain without it.
    // Fatal because both notes are indexed below.
    ASSERT_EQ(listing.notes.size(), 2) << report.join(u'\n').toStdString();
    EXPECT_TRUE(listing.unreadable.isEmpty());
    const MemoryNote &newest = listing.notes[0];
    const MemoryNote &oldest = listing.notes[1];
    // The second recording begins more than 130 s after the first, so 120 leaves room for where
    // the listener places each start.
    EXPECT_GT(newest.startedAt, oldest.startedAt.addSecs(120));
    EXPECT_TRUE(oldest.transcript.toLower().contains(u"venue")) << oldest.transcript.toStdString();
    EXPECT_TRUE(newest.transcript.toLower().contains(u"garden")) << newest.transcript.toStdString();
    // The options name no source and run is given nothing that writes summaries, so these are the
    // values a plain run produces.
    for (const MemoryNote &note : listing.notes) {
        ASSERT_TRUE(note.title);
        EXPECT_FALSE(note.title->isEmpty());
        EXPECT_EQ(note.summaryOrigin, MemoryOrigin::heuristic);
        EXPECT_EQ(note.sources, QList<MemoryCaptureSource>{MemoryCaptureSource::iPhone});
    }
    EXPECT_TRUE(report.join(u'\n').contains(u"gate opened")) << report.join(u'\n').toStdString();
}

TEST(MemoryAudioListener, EventsAndScriptedRecognition)
{
    // A tone stands in for speech; the recogniser is scripted by leg.
    QByteArray tone;
    // Three seconds of a sine at 0.3 radians per sample, about 764 Hz at 16 kHz, with a peak of
    // 8000.
    for (int i = 0; i < WavAudio::sampleRate * 3; ++i) {
        const qint16 value = qint16(8000 * std::sin(i * 0.3));
        tone.append(reinterpret_cast<const char *>(&value), 2);
    }
    WavAudio audio;
    // Timeline in seconds: tone at 2 to 5 and again at 9 to 12, silence elsewhere up to 16. The
    // interruption from 6 to 7.5 falls inside the gap and cuts neither tone.
    audio.samples = silence(2) + tone + silence(4) + tone + silence(4);

    const auto parsed =
        MemoryAudioListener::parseEvents("# a call pauses listening between the two stretches of speech\n"
                                         "6 interruptionBegan\n7.5 interruptionEnded true\n");
    ASSERT_TRUE(std::holds_alternative<QList<MemoryTimedEvent>>(parsed));
    MemoryAudioListener::Options options;
    options.startedAt = start;
    options.events = std::get<QList<MemoryTimedEvent>>(parsed);

    // Counts the calls and also numbers the scripted sentences, so the two legs have different
    // texts.
    int legs = 0;
    QStringList report;
    QList<MemoryNote> notes;
    MemoryAudioListener::run(audio, options,
                             [&](const QByteArray &) {
                                 ++legs;
                                 return MemoryLegResult{
                                     QStringLiteral("we should call the plumber about leak %1.").arg(legs)};
                             },
                             {[&](const QString &line) { report.append(line); },
                              [&](const MemoryNote &note) { notes.append(note); }});
    const QString log = report.join(u'\n');
    EXPECT_EQ(legs, 2) << log.toStdString();
    EXPECT_TRUE(log.contains(u"6.00 s phase: Paused by a call or Siri")) << log.toStdString();
    EXPECT_TRUE(log.contains(u"7.50 s phase: Listening")) << log.toStdString();
    // The pause kept the conversation open: one note with both legs, its todos found.
    ASSERT_EQ(notes.size(), 1) << log.toStdString();
    EXPECT_EQ(notes[0].fragments->size(), 2);
    EXPECT_EQ(notes[0].todos.size(), 2);

    // Refused in turn: a time that is no number, an unknown event, a route change with nothing
    // after it, and a second event timed before the first.
    for (const char *bad : {"x start", "5 dance", "5 routeChanged", "5 pause\n4 resume"})
        EXPECT_TRUE(
            std::holds_alternative<QString>(MemoryAudioListener::parseEvents(QString::fromLatin1(bad))))
            << bad;
}
