// One request of the nearby phone link on loopback, as the phone makes it: a new TLS 1.2 connection with the
// pre-shared key, one framed request, the framed answer read, the connection closed by the link. The link and
// the client share one thread, as the link shares the application's main thread.
// Target: under 5 ms at the median. The same request while strangers flood the link with handshakes that
// lack the key, from a hundred addresses, 256 at a time: the phone's request must stay well under a second.
#include "BenchCheck.h"

#include "support/NearbyLinkFlood.h"
#include "support/NearbyLinkPeer.h"

#include "Platform/Preferences.h"
#include "TarselMacCore/Nearby/TarselOSLinkListener.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUrlQuery>

#include <functional>

#include <benchmark/benchmark.h>

using namespace TarselMacCore;

namespace {

void NearbyLink_OneRequestWithHandshake(benchmark::State &state)
{
    TarselOSLinkService::Dependencies dependencies;
    dependencies.preferences = std::make_shared<Platform::Preferences>();
    TarselOSLinkService link(std::move(dependencies));
    // An open invitation is enough to listen; "result-ack" needs no pairing.
    link.startPairing();
    const auto invitation =
        TestSupport::NearbyLinkPeer::Invitation::fromUrl(link.pairingInviteURL()->toString());
    const auto *listener = qobject_cast<const TarselOSLinkListener *>(link.listener());
    BenchCheck::require(invitation && listener, "the link did not listen");
    const quint16 port = listener->port();
    const TestSupport::NearbyLinkPeer phone(
        u"127.0.0.1"_qs, [port] { return port; }, invitation->endpointID, invitation->key);
    const QString id = u"6f9619ff-8b86-d011-b42d-00c04fc964ff"_qs;
    {
        const auto answer = phone.send(u"result-ack"_qs, id);
        BenchCheck::require(answer && answer->kind == u"acknowledged", "the link does not answer the phone");
    }
    for (auto _ : state) {
        const auto answer = phone.send(u"result-ack"_qs, id);
        if (!answer || answer->kind != u"acknowledged")
            BenchCheck::fail("the link stopped answering the phone");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NearbyLink_OneRequestWithHandshake)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

bool waitUntil(const std::function<bool()> &condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void NearbyLink_OneRequestDuringAFlood(benchmark::State &state)
{
    TarselOSLinkService::Dependencies dependencies;
    dependencies.preferences = std::make_shared<Platform::Preferences>();
    TarselOSLinkService link(std::move(dependencies));
    link.startPairing();
    const auto invitation =
        TestSupport::NearbyLinkPeer::Invitation::fromUrl(link.pairingInviteURL()->toString());
    const auto *listener = qobject_cast<const TarselOSLinkListener *>(link.listener());
    if (!invitation || !listener) {
        BenchCheck::fail("the link did not listen");
        return;
    }
    const quint16 port = listener->port();
    const TestSupport::NearbyLinkPeer phone(
        u"127.0.0.1"_qs, [port] { return port; }, invitation->endpointID, invitation->key);
    const TestSupport::NearbyLinkFlood flood(port, 100, 256, 100'000'000);
    // Timed only once the flood is in full swing.
    if (!waitUntil([&] { return flood.started() >= 5000; }, 120'000)) {
        BenchCheck::fail("the flood did not get going");
        return;
    }
    const QString id = u"6f9619ff-8b86-d011-b42d-00c04fc964ff"_qs;
    const qint64 before = flood.started();
    for (auto _ : state) {
        const auto answer = phone.send(u"result-ack"_qs, id);
        if (!answer || answer->kind != u"acknowledged") {
            BenchCheck::fail("no answer during the flood");
            break;
        }
    }
    state.counters["flood_connections_per_second"] =
        benchmark::Counter(double(flood.started() - before), benchmark::Counter::kIsRate);
    if (!flood.running())
        BenchCheck::fail("the flood ended before the requests did");
}
BENCHMARK(NearbyLink_OneRequestDuringAFlood)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
