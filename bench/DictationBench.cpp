// Decoding speed of this computer's recogniser on a 5 s utterance (flite's awb voice, padded with silence),
// fed as the microphone feeds it: a 100 ms block every 100 ms, then the end of the audio. Reported:
// - realTimeFactor: the CPU time the process spent over the audio's length. The decoding thread does nearly
//   all of that work (the main thread only hands blocks over and sleeps in its event loop), so this is the
//   decoder's cost on one core, whatever else the machine runs; the target is 0.3 or less.
// - finalAfterEndMs (mean) and finalAfterEndMaxMs: from the end of the audio to the final text on the main
//   thread; the target is 300 ms. Feeding faster than real time would count the whole decoding queued
//   behind the last block here, which no live utterance waits for.
// - wallRealTimeFactor: decoding time as the clock on the wall saw it, had the blocks come all at once;
//   it grows with the machine's load, so read it next to the load average.
// - coldStartMs and warmStartMs: a session's recogniser made ready, the first time and after another.
// Needs flite, sox and pocketsphinx-en-us.
#include "BenchCheck.h"

#include "Platform/PocketSphinxRecognizer.h"
#include "support/SpokenFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

constexpr qsizetype blockBytes = 3200; // 100 ms of 16 kHz mono 16-bit audio
constexpr qsizetype utteranceBytes = 16000 * 2 * 5;
constexpr double utteranceMs = 5000.0;

double processCpuMs()
{
    timespec at{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &at);
    return double(at.tv_sec) * 1e3 + double(at.tv_nsec) / 1e6;
}

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "DictationBench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

QByteArray utterance()
{
    QByteArray samples = TestSupport::spokenByFlite(
        QStringLiteral(
            "please remind me to call the plumber tomorrow morning and then send the report to the team"),
        0);
    if (samples.isEmpty())
        return {};
    if (samples.size() < utteranceBytes)
        samples += QByteArray(utteranceBytes - samples.size(), '\0');
    return samples.left(utteranceBytes);
}

// A loaded recogniser and the utterance, or why there is none.
struct Setup {
    QByteArray samples;
    std::unique_ptr<Platform::PocketSphinxRecognizer> recognizer;
    bool ready() const { return !samples.isEmpty() && recognizer && recognizer->isAvailable(); }
};

Setup setUp()
{
    application();
    Setup setup{utterance(), Platform::PocketSphinxRecognizer::make(QStringLiteral("en_US"))};
    return setup;
}

// What a dictation session's start costs in recogniser and model: the first one loads the model
// (coldStartMs); later ones take over the model the one before let go of (warmStartMs).
void BM_DictationSessionStart(benchmark::State &run)
{
    application();
    double coldMs = -1, warmMs = 0;
    int warm = 0;
    for (auto _ : run) {
        QElapsedTimer clock;
        clock.start();
        auto recognizer = Platform::PocketSphinxRecognizer::make(QStringLiteral("en_US"));
        if (!recognizer || !recognizer->isAvailable()) {
            BenchCheck::fail("the US English model is missing");
            return;
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (coldMs < 0) {
            coldMs = ms;
        } else {
            warmMs += ms;
            ++warm;
        }
    }
    run.counters["coldStartMs"] = coldMs;
    run.counters["warmStartMs"] = warm ? warmMs / warm : 0.0;
}
// Registered first, so that its first start is the first load of the model in the process.
BENCHMARK(BM_DictationSessionStart)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DictationLive(benchmark::State &run)
{
    Setup setup = setUp();
    if (!setup.ready()) {
        BenchCheck::fail("flite, sox or the US English model is missing");
        return;
    }
    quint64 session = 0;
    double cpuMs = 0, finalAfterEndMs = 0, finalAfterEndMaxMs = 0;
    QString finalText;
    for (auto _ : run) {
        QEventLoop loop;
        QElapsedTimer clock;
        qint64 endAt = -1;
        double finalAt = -1;
        setup.recognizer->begin(++session, [&](const ZuzodozizOrir::SpeechRecognitionResult &r) {
            if (!r.isFinal && !r.error)
                return;
            finalAt = double(clock.nsecsElapsed()) / 1e6;
            finalText = r.text.value_or(QString());
            loop.quit();
        });
        qsizetype at = 0;
        QTimer microphone;
        microphone.setTimerType(Qt::PreciseTimer);
        microphone.setInterval(100);
        QObject::connect(&microphone, &QTimer::timeout, [&] {
            setup.recognizer->append(setup.samples.mid(at, blockBytes));
            at += blockBytes;
            if (at >= setup.samples.size()) {
                microphone.stop();
                setup.recognizer->endAudio();
                endAt = clock.nsecsElapsed();
            }
        });
        const double cpuBefore = processCpuMs();
        clock.start();
        microphone.start();
        loop.exec();
        cpuMs += processCpuMs() - cpuBefore;
        if (endAt < 0) {
            BenchCheck::fail("the recogniser ended the utterance before its audio did");
            return;
        }
        const double wait = finalAt - double(endAt) / 1e6;
        finalAfterEndMs += wait;
        finalAfterEndMaxMs = std::max(finalAfterEndMaxMs, wait);
    }
    if (!finalText.startsWith(QStringLiteral("please remind me to call the plumber")))
        BenchCheck::fail(qPrintable(QStringLiteral("unexpected final text: ") + finalText));
    run.counters["realTimeFactor"] = cpuMs / utteranceMs / double(run.iterations());
    run.counters["finalAfterEndMs"] = finalAfterEndMs / double(run.iterations());
    run.counters["finalAfterEndMaxMs"] = finalAfterEndMaxMs;
}
BENCHMARK(BM_DictationLive)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// All blocks at once: how long the decoding takes by the wall clock, the machine's load included.
void BM_DictationAllAtOnce(benchmark::State &run)
{
    Setup setup = setUp();
    if (!setup.ready()) {
        BenchCheck::fail("flite, sox or the US English model is missing");
        return;
    }
    quint64 session = 0;
    double wallMs = 0;
    for (auto _ : run) {
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        setup.recognizer->begin(++session, [&](const ZuzodozizOrir::SpeechRecognitionResult &r) {
            if (r.isFinal || r.error)
                loop.quit();
        });
        for (qsizetype at = 0; at < setup.samples.size(); at += blockBytes)
            setup.recognizer->append(setup.samples.mid(at, blockBytes));
        setup.recognizer->endAudio();
        loop.exec();
        wallMs += double(clock.nsecsElapsed()) / 1e6;
    }
    run.counters["wallRealTimeFactor"] = wallMs / utteranceMs / double(run.iterations());
}
BENCHMARK(BM_DictationAllAtOnce)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

} // namespace
