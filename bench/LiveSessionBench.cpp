// A recorded stream of 10,000 frames read by the event-stream reader and applied to the live session, as
// the window's thread does while a conversation streams in.
#include "BenchCorpus.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionContractsOf.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/SSE/SSEFrameReader.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace TarselMacCore;

namespace {

// The session's server: an empty roster, and one stream whose frames the benchmark hands in itself.
class StreamOnlyTransport : public NativeSessionTransport {
public:
    EventHandler onEvent;
    HelloHandler onHello;

    QCoro::Task<ZuzodozizOrir::Fleet> roster(int) override { return emptyRoster(); }
    QCoro::Task<> events(std::optional<QString>, EventHandler event, HelloHandler hello,
                         ZuzodozizOrir::CancellationToken token) override
    {
        onEvent = std::move(event);
        onHello = std::move(hello);
        return untilCancelled(std::move(token));
    }
    QCoro::Task<SendReceipt> send(QString, QString, QString) override { return refuse<SendReceipt>(); }
    QCoro::Task<ApprovalOutcome> respond(QString, QString, QString, std::optional<QString>) override
    {
        return refuse<ApprovalOutcome>();
    }
    QCoro::Task<QString> memory(QString) override { return refuse<QString>(); }
    QCoro::Task<StopReplyOutcome> interrupt(QString) override { return refuse<StopReplyOutcome>(); }
    QCoro::Task<StopReplyOutcome> retryStopCleanup(QString, QString) override
    {
        return refuse<StopReplyOutcome>();
    }

private:
    static QCoro::Task<ZuzodozizOrir::Fleet> emptyRoster() { co_return ZuzodozizOrir::Fleet{}; }
    static QCoro::Task<> untilCancelled(ZuzodozizOrir::CancellationToken token)
    {
        ZuzodozizOrir::WakeUp wake;
        wake.onCancel(token);
        co_await std::move(wake);
    }
    template <typename T> static QCoro::Task<T> refuse()
    {
        throw std::logic_error("not used");
        co_return T{};
    }
};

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
    application();
    static const QByteArray body = BenchCorpus::eventStream(10000);
    qsizetype frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto transport = std::make_shared<StreamOnlyTransport>();
        LiveSessionModel::Collaborators collaborators;
        collaborators.makeTransport = [transport](const ZerezuvAccount &) { return contractsOf(transport); };
        LiveSessionModel session(std::move(collaborators));
        session.connect(ZerezuvAccount{QStringLiteral("http://127.0.0.1:1"), QStringLiteral("c"),
                                       QStringLiteral("v"), std::nullopt});
        while (!transport->onEvent)
            QCoreApplication::processEvents();
        state.ResumeTiming();

        ZuzodozizOrir::SSEFrameReader reader;
        frames = 0;
        for (qsizetype at = 0; at < body.size(); at += 16 * 1024) {
            for (const auto &frame :
                 reader.feed(QByteArrayView(body).sliced(at, qMin<qsizetype>(16 * 1024, body.size() - at)))) {
                if (const auto *hello = frame.frame.as<ZuzodozizOrir::Frame::Hello>())
                    transport->onHello(hello->cursor, hello->resumed);
                else
                    transport->onEvent(frame);
                ++frames;
            }
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(session.transcriptThreadIds().size());

        state.PauseTiming();
        session.disconnect();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(LiveSession_ApplyStream)->Unit(benchmark::kMillisecond);

} // namespace
