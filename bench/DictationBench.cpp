// Decoding speed of this computer's recogniser: a 5 s utterance (flite's awb voice, padded with silence) fed
// in 100 ms blocks as the microphone would, then the end of the audio. Reported: the real-time factor
// (decoding time over audio time; the target is 0.3 or less on one core) and how long the final text takes
// after the audio's end (the target is 300 ms). Needs flite, sox and pocketsphinx-en-us.
#include "Platform/PocketSphinxRecognizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QByteArray utterance()
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("u.wav")), raw = dir.filePath(QStringLiteral("u.raw"));
    QProcess::execute(
        QStringLiteral("flite"),
        {QStringLiteral("-voice"), QStringLiteral("awb"), QStringLiteral("-t"),
         QStringLiteral("please remind me to call the plumber tomorrow morning and then send the "
                        "report to the team"),
         QStringLiteral("-o"), wav});
    QProcess::execute(QStringLiteral("sox"),
                      {wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                       QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                       QStringLiteral("signed-integer"), QStringLiteral("-t"), QStringLiteral("raw"), raw});
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray samples = file.readAll();
    const qsizetype fiveSeconds = 16000 * 2 * 5;
    if (samples.size() < fiveSeconds)
        samples += QByteArray(fiveSeconds - samples.size(), '\0');
    return samples.left(fiveSeconds);
}

void BM_DictationDecode(benchmark::State &run)
{
    int argc = 0;
    static QCoreApplication app(argc, nullptr);
    const QByteArray samples = utterance();
    auto recognizer = Platform::PocketSphinxRecognizer::make(QStringLiteral("en_US"));
    if (samples.isEmpty() || !recognizer || !recognizer->isAvailable()) {
        run.SkipWithError("flite, sox or the US English model is missing");
        return;
    }
    quint64 session = 0;
    double finalAfterEndMs = 0, decodeMs = 0;
    for (auto _ : run) {
        bool done = false;
        QElapsedTimer clock;
        qint64 endAt = 0;
        recognizer->begin(++session, [&](const ZuzodozizOrir::SpeechRecognitionResult &r) {
            if (r.isFinal) {
                done = true;
                finalAfterEndMs += clock.elapsed() - endAt;
                decodeMs += clock.elapsed();
            }
        });
        clock.start();
        for (qsizetype at = 0; at < samples.size(); at += 3200)
            recognizer->append(samples.mid(at, 3200));
        recognizer->endAudio();
        endAt = clock.elapsed();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    run.counters["realTimeFactor"] = benchmark::Counter(decodeMs / 5000.0 / run.iterations());
    // Fed faster than real time, so this is the decoding still queued at the end plus the final pass: an
    // upper bound of the wait after a live utterance.
    run.counters["finalAfterEndMs"] = benchmark::Counter(finalAfterEndMs / run.iterations());
}
BENCHMARK(BM_DictationDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
