// The local server started and stopped by the local services, as the application does at launch and quit:
// startServer() until it runs (health polled every 0.5 s) and stopAll() until it is gone, each on a fresh
// data folder and a free port. Needs the built server (npm run build).
#include "BenchCheck.h"

#include "TarselMacCore/Accounts/ProviderSecretStore.h"
#include "TarselMacCore/LocalServices/LocalServices.h"

#include "Platform/Keychain.h"
#include "support/FreePorts.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace TarselMacCore;

namespace {

// Holds nothing: the benchmark's servers have no saved connected-app credentials.
class EmptyKeychain final : public Platform::Keychain {
public:
    // Reports success but keeps nothing, so a later read still answers itemNotFound.
    QCoro::Task<int> add(Platform::KeychainItem, QByteArray) override
    {
        return answer(Platform::KeychainStatus::success);
    }
    QCoro::Task<int> update(Platform::KeychainItem, QByteArray) override
    {
        return answer(Platform::KeychainStatus::itemNotFound);
    }
    QCoro::Task<Platform::KeychainReadResult> read(Platform::KeychainItem) override { return nothing(); }
    QCoro::Task<int> remove(Platform::KeychainItem) override
    {
        return answer(Platform::KeychainStatus::itemNotFound);
    }

private:
    // The overrides return the task of this small coroutine, which lets them stay ordinary
    // functions without a co_return of their own.
    static QCoro::Task<int> answer(int status) { co_return status; }
    static QCoro::Task<Platform::KeychainReadResult> nothing()
    {
        co_return Platform::KeychainReadResult{Platform::KeychainStatus::itemNotFound, std::nullopt};
    }
};

// Members are destroyed in reverse order, so the services go before the temporary folder they work
// in is removed. Swapping the two fields would delete the folder first.
struct Started {
    QTemporaryDir data;
    std::unique_ptr<LocalServices> services;
};

// Builds services that have not been started. Both benchmarks call it once per iteration, so no
// run finds data written by an earlier one.
std::unique_ptr<Started> makeServices()
{
    const QString repo = QStringLiteral(TARSEL_SOURCE_DIR);
    auto started = std::make_unique<Started>();
    LocalServiceLayout layout;
    layout.node = QStandardPaths::findExecutable(QStringLiteral("node"));
    layout.serverEntry = repo + QStringLiteral("/dist-server/index.js");
    layout.staticDir = repo + QStringLiteral("/dist");
    // The user data and the server's data root are separate folders inside the temporary one,
    // while the program files come from the source tree.
    layout.userData = started->data.filePath(QStringLiteral("user-data"));
    layout.dataRoot = started->data.filePath(QStringLiteral("server"));
    layout.workingDirectory = repo;
    LocalServices::Options options;
    // PATH is passed on from this process, but HOME points into the temporary folder, so what is
    // looked up under the home folder does not come from the real user.
    options.environment = {{QStringLiteral("PATH"), qEnvironmentVariable("PATH")},
                           {QStringLiteral("HOME"), started->data.path()}};
    options.secrets = std::make_shared<ProviderSecretStore>(
        std::make_shared<SystemProviderSecretStorage>(std::make_shared<EmptyKeychain>()));
    options.ports = {TestSupport::freePort()};
    started->services = std::make_unique<LocalServices>(layout, std::nullopt, LocalServices::Log(), options);
    return started;
}

// Times only the start. Building the services comes before the timer and stopping them comes after
// the time is recorded, so neither enters the figure.
void startToRunning(benchmark::State &state)
{
    for (auto _ : state) {
        const auto started = makeServices();
        QElapsedTimer elapsed;
        elapsed.start();
        // waitFor blocks here while running an event loop, until the start task has finished.
        QCoro::waitFor(started->services->startServer());
        // Manual time is given in seconds: 1,500,000,000 ns is reported as 1.5.
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
        // The start task finishing does not by itself mean success, so the phase is checked, and
        // its text becomes the failure message.
        if (!started->services->server().is(LocalServicePhase::Kind::running)) {
            BenchCheck::fail(qPrintable(started->services->server().text));
            return;
        }
        // The server is stopped before the end of the iteration destroys its services and folder.
        QCoro::waitFor(started->services->stopAll());
    }
}
// The count is fixed at five, so the library does not repeat these slow runs until it has gathered
// enough time.
BENCHMARK(startToRunning)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The mirror of startToRunning: the server is brought up untimed, and the clock covers stopAll()
// alone.
void stopAll(benchmark::State &state)
{
    for (auto _ : state) {
        const auto started = makeServices();
        QCoro::waitFor(started->services->startServer());
        // Without a running server there would be nothing to stop and the figure would be
        // meaninglessly small, so the benchmark ends here.
        if (!started->services->server().is(LocalServicePhase::Kind::running)) {
            BenchCheck::fail(qPrintable(started->services->server().text));
            return;
        }
        QElapsedTimer elapsed;
        elapsed.start();
        const bool stopped = QCoro::waitFor(started->services->stopAll());
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
        // A false result means the stop was not confirmed, so the run is reported as failed.
        if (!stopped) {
            BenchCheck::fail("the server was not confirmed stopped");
            return;
        }
    }
}
BENCHMARK(stopAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // The application object comes first because waitFor in the benchmarks needs a Qt event loop.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
