// A recorded stream of 10,000 frames read by the event-stream reader and applied to the live session, as
// the window's thread does while a conversation streams in.
#include "BenchCheck.h"

#include "BenchCorpus.h"
#include "BenchSession.h"

#include "ZuzodozizOrir/SSE/SSEFrameReader.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace TarselMacCore;
using BenchSession::StreamOnlyTransport;

namespace {

// The statics are built on the first call and live until the process exits. QCoreApplication takes
// argc by reference and needs argv valid for its whole life, so neither can be an ordinary local.
QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void LiveSession_ApplyStream(benchmark::State &state)
{
    // The application object has to exist before the connection callback and the loops below
    // process events.
    application();
    static const QByteArray body = BenchCorpus::eventStream(10000);
    qsizetype frames = 0;
    bool checked = false;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass gets its own transport and session, set up with the timer stopped, so no pass
        // applies frames to transcripts left by the one before.
        auto transport = std::make_shared<StreamOnlyTransport>();
        const auto session = BenchSession::connected(transport, [] { QCoreApplication::processEvents(); });
        state.ResumeTiming();

        ZuzodozizOrir::SSEFrameReader reader;
        frames = 0;
        // The body is fed in 16 KiB slices and the last one is cut to what remains: 40,000 bytes
        // would go in as 16,384, 16,384 and 7,232. A slice can end inside a frame, so one reader
        // must serve the whole pass.
        for (qsizetype at = 0; at < body.size(); at += 16 * 1024) {
            for (const auto &frame :
                 reader.feed(QByteArrayView(body).sliced(at, qMin<qsizetype>(16 * 1024, body.size() - at)))) {
                // A hello carries the cursor and the resumed flag and goes to its own callback;
                // other frames are passed on whole. Both kinds count towards the 10,000.
                if (const auto *hello = frame.frame.as<ZuzodozizOrir::Frame::Hello>())
                    transport->onHello(hello->cursor, hello->resumed);
                else
                    transport->onEvent(frame);
                ++frames;
            }
            // Running the event loop after each slice keeps the work queued by its frames inside
            // the measured time.
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(session->transcriptThreadIds().size());
        // What the first pass read and applied is checked (outside the timing) before it counts.
        if (!checked) {
            state.PauseTiming();
            BenchCheck::require(frames == 10000, "the stream does not read as its 10,000 frames");
            BenchCheck::require(!session->transcriptThreadIds().isEmpty(), "no frame reached a transcript");
            checked = true;
            state.ResumeTiming();
        }

        // Disconnecting and draining its events is teardown, so it stays outside the timing.
        state.PauseTiming();
        session->disconnect();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(LiveSession_ApplyStream)->Unit(benchmark::kMillisecond);

} // namespace
