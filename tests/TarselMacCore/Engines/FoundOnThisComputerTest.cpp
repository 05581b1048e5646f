// The "Found on this computer" block over a providers section with scripted clients: one scan per loaded
// account, its result dropped after an account change, "Use" through the section's runner with its
// sentence and the ready mark, and failures in the section's red message.
#include "TarselMacCore/Engines/FoundOnThisComputer.h"
#include "TarselMacCore/ModelProviders/ModelProviderInput.h"
#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "support/TaskRunner.h"

#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;
using Kind = DetectedCLIEngine::Kind;
using Result = DetectedEngineUseResult;

namespace {

// Stands in for a server with nothing configured: the lists come back empty and removals succeed,
// so the section can reach its ready state. Every call that would save, add or fetch something
// throws an input error, so a test that strays into one fails with an exception.
class QuietProviders final : public ModelProvidersTransport {
public:
    QCoro::Task<NativeModelProviderKeys> modelProviderKeys() const override { return keys(); }
    QCoro::Task<std::optional<NativeProviderKeyCheck>>
    saveModelProviderKey(QString, QString, NativeModelProviderKeyScope) const override
    {
        // With no co_await or co_return in the body this is an ordinary function, so the exception
        // leaves at the call itself, before there is a task to await. The other throwing overrides
        // behave the same way.
        throw NativeModelProviderInputError(NativeModelProviderInputError::Kind::emptyKey);
    }
    QCoro::Task<> removeModelProviderKey(QString, NativeModelProviderKeyScope) const override
    {
        return nothing();
    }
    QCoro::Task<QList<NativeCustomModelProvider>> customModelProviders() const override { return customs(); }
    QCoro::Task<QString> addCustomModelProvider(QString, QString, QString, QStringList,
                                                std::optional<QString>) const override
    {
        throw NativeModelProviderInputError(NativeModelProviderInputError::Kind::emptyName);
    }
    QCoro::Task<> removeCustomModelProvider(QString) const override { return nothing(); }
    QCoro::Task<QStringList> fetchCustomProviderModels(QString, std::optional<QString>) const override
    {
        throw NativeModelProviderInputError(NativeModelProviderInputError::Kind::invalidBaseURL);
    }
    QCoro::Task<QString> addLocalModelServer(LocalModelServer) const override
    {
        throw NativeModelProviderInputError(NativeModelProviderInputError::Kind::invalidBaseURL);
    }

private:
    // These helpers are static so that their coroutine frames hold no pointer to the transport.
    static QCoro::Task<NativeModelProviderKeys> keys() { co_return NativeModelProviderKeys{}; }
    static QCoro::Task<QList<NativeCustomModelProvider>> customs() { co_return {}; }
    static QCoro::Task<> nothing() { co_return; }
};

class FakeEngines final : public EngineInstancesTransport {
public:
    // Mutable because the interface's method is const but still has to record the engine it was
    // given.
    mutable QList<DetectedCLIEngine> used;
    // Must be set before an engine is used unless `refusal` is set, because answer() dereferences
    // it without a check.
    std::optional<Result> result;
    // Wins over `result` when both are set.
    std::optional<DetectedEngineUseError> refusal;

    QCoro::Task<QList<NativeEngineInstance>> engineInstances() const override { return none(); }
    QCoro::Task<DetectedEngineUseResult> useDetectedEngine(DetectedCLIEngine engine) const override
    {
        // Recorded at the call, not when the task is awaited, because this override is not itself
        // a coroutine.
        used << engine;
        return answer(result, refusal);
    }

private:
    static QCoro::Task<QList<NativeEngineInstance>> none() { co_return {}; }
    // Both optionals are taken by value, so the coroutine frame owns its copies and a test may
    // change the fields while an answer is pending.
    static QCoro::Task<Result> answer(std::optional<Result> result,
                                      std::optional<DetectedEngineUseError> refusal)
    {
        if (refusal)
            throw *refusal;
        co_return *result;
    }
};

ZerezuvAccount account(const char *origin, const char *user)
{
    return {QString::fromLatin1(origin), QStringLiteral("c"), QStringLiteral("v"), QString::fromLatin1(user)};
}

// A computer with Claude Code in /opt/bin; counts the scans. The first three see XAI_API_KEY set, later
// ones do not; a scan takes `delayMs` when set.
struct Scans {
    // Counts detectors built, one per make() call, and is raised before the environment is chosen.
    int count = 0;
    // Shared with the version lambda, so the value lives as long as any detector that reads it;
    // atomic, so a test can change it while a scan reads it on another thread.
    std::shared_ptr<std::atomic<int>> delayMs = std::make_shared<std::atomic<int>>(0);
    MachineProviderDetector make()
    {
        ++count;
        MachineProviderDetector::System system;
        system.fileExists = [](const QString &) { return false; };
        // The only executable there is, so a scan finds one engine and asks for one version.
        system.isExecutable = [](const QString &path) { return path == QLatin1String("/opt/bin/claude"); };
        system.version = [delay = delayMs](const QString &) {
            // Blocks the thread that runs the scan, which holds the scan open long enough for a
            // test to change the account.
            QThread::msleep(delay->load());
            return std::optional<QString>("2.1.0");
        };
        system.keychainItemExists = [](const QString &) { return false; };
        system.loginShell = [] { return LoginShellProbe::Result{}; };
        QMap<QString, QString> environment{{"PATH", "/opt/bin"}};
        // The variable marks which scan a result came from: the third call still gets it, the
        // fourth does not.
        if (count <= 3)
            environment.insert("XAI_API_KEY", "x");
        return MachineProviderDetector(environment, "/home/u", system);
    }
};

// Member order matters. `found` holds the address of `section` and lambdas that use `engines` and
// `scans`, so it is declared last, built last and destroyed first. The captured `this` also means
// a fixture must not be copied or moved.
struct Fixture {
    std::shared_ptr<QuietProviders> providers = std::make_shared<QuietProviders>();
    std::shared_ptr<FakeEngines> engines = std::make_shared<FakeEngines>();
    Scans scans;
    NativeModelProvidersSection section{
        ModelProvidersConnection{account("http://127.0.0.1:8799", "ana"), providers}};
    FoundOnThisComputer found{&section, [this](const ZerezuvAccount &) { return engines; },
                              [this] { return scans.make(); }};

    // Returns once the first scan is in. ASSERT_TRUE leaves only this function, so after a timeout
    // the calling test still goes on to its own expectations.
    void show()
    {
        section.shown();
        found.setShown(true);
        ASSERT_TRUE(waitUntil([&] { return found.machineScan().has_value() && !found.looking(); }));
    }
};

// What a detector from Scans yields, compared as a whole: not signed in, because its file and
// keychain lookups all answer false.
const DetectedCLIEngine claudeHere{Kind::claude, "/opt/bin/claude", "2.1.0", false};

} // namespace

TEST(FoundOnThisComputer, ScansOncePerAccountAndDropsTheResultOnAnAccountChange)
{
    Fixture f;
    f.show();
    EXPECT_EQ(f.found.machineScan()->engines, QList<DetectedCLIEngine>{claudeHere});
    EXPECT_EQ(f.found.machineScan()->environmentKeys, QList<DetectedEnvironmentKey>{{"XAI_API_KEY"}});
    EXPECT_TRUE(f.section.localChecked()) << "a server here also looks for local model servers";
    EXPECT_TRUE(f.found.offered());
    // Reloads keep the result; "Look again" scans again.
    f.section.reload();
    // The count is checked only after the reload has finished, so a scan started by the reload
    // would show up in it.
    ASSERT_TRUE(
        waitUntil([&] { return f.section.state() == NativeModelProvidersSection::LoadState::ready; }));
    EXPECT_EQ(f.scans.count, 1);
    f.found.scanThisComputer();
    // Relies on looking() being true as soon as scanThisComputer() returns; otherwise the wait
    // would end before the second scan.
    ASSERT_TRUE(waitUntil([&] { return !f.found.looking(); }));
    EXPECT_EQ(f.scans.count, 2);

    // Another account, on a remote server, while a scan for the first runs: that scan's result is dropped
    // and the computer is scanned anew for the new account.
    f.scans.delayMs->store(300);
    // The third scan, kept in its version call for 300 ms so that the account changes while it
    // runs.
    f.found.scanThisComputer();
    f.section.setConnection(
        ModelProvidersConnection{account("https://tarsel.example.com", "bo"), f.providers});
    // Checked before the event loop runs again, so it is the account change itself that clears the
    // old result.
    EXPECT_FALSE(f.found.machineScan());
    ASSERT_TRUE(waitUntil([&] { return f.found.machineScan().has_value() && !f.found.looking(); }));
    // One scan on showing, one for "Look again", one dropped, one for the new account.
    EXPECT_EQ(f.scans.count, 4);
    // The dropped third scan would have brought XAI_API_KEY, so an empty list shows that the
    // fourth scan's result is the one kept.
    EXPECT_TRUE(f.found.machineScan()->environmentKeys.isEmpty())
        << "the result of the new account's own scan";
    // The scan has a result, yet the block is not offered for an account on a remote server.
    EXPECT_FALSE(f.found.offered());
}

TEST(FoundOnThisComputer, UseGoesThroughTheSectionsRunner)
{
    Fixture f;
    f.show();
    // The fake reads its answer when the engine is used, so it can be set after the first scan.
    f.engines->result = Result{Result::PointedAtDetectedBinary{"claude"}};
    f.found.useEngine(claudeHere);
    ASSERT_TRUE(waitUntil([&] { return !f.section.busy(); }));
    EXPECT_EQ(f.section.message(),
              "Claude Code now runs from /opt/bin/claude. Pick it in any agent's model picker.");
    EXPECT_FALSE(f.section.messageIsError());
    EXPECT_TRUE(f.found.isReady(Kind::claude));

    // Still unavailable: no ready mark, the sentence as a normal message.
    f.found.setShown(false);
    // A fresh fixture, since `f` already carries a ready mark for this engine and a message.
    Fixture g;
    g.show();
    g.engines->result = Result{Result::StillUnavailable{"claude", "no answer"}};
    g.found.useEngine(claudeHere);
    ASSERT_TRUE(waitUntil([&] { return !g.section.busy(); }));
    EXPECT_FALSE(g.found.isReady(Kind::claude));
    EXPECT_EQ(g.section.message(),
              "Claude Code was found, but it does not look signed in. Run `claude` in Terminal "
              "and sign in, then try again. The server says: no answer");

    // A refusal is the section's red sentence.
    g.engines->refusal = DetectedEngineUseError::notThisComputer();
    // `result` is still set from the step above; the fake checks `refusal` first, so this use
    // throws.
    g.found.useEngine(claudeHere);
    ASSERT_TRUE(waitUntil([&] { return !g.section.busy(); }));
    EXPECT_TRUE(g.section.messageIsError());
    EXPECT_EQ(g.section.message(), DetectedEngineUseError::notThisComputer().sentence());
}

TEST(FoundOnThisComputer, EngineDetail)
{
    // Version, sign-in state and path are joined by middle dots.
    EXPECT_EQ(FoundOnThisComputer::engineDetail(claudeHere),
              QStringLiteral("2.1.0 \u00B7 not signed in \u00B7 /opt/bin/claude"));
    DetectedCLIEngine noVersion = claudeHere;
    // A missing version takes its separator with it, so the text starts at the sign-in state.
    noVersion.version.reset();
    noVersion.appearsSignedIn = true;
    EXPECT_EQ(FoundOnThisComputer::engineDetail(noVersion),
              QStringLiteral("signed in \u00B7 /opt/bin/claude"));
}
