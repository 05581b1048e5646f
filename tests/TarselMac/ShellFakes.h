#pragma once

// Fakes of the application's neighbours for the shell's tests: each records its calls, in order, into one
// shared list, and can be made slow or made to answer a stop with failure.

#include "TarselMacCore/Computer/ComputerBridge.h"
#include "TarselMacCore/Computer/ComputerUse.h"
#include "TarselMacCore/LocalServices/LocalServices.h"

#include <QCoro/QCoroTimer>
#include <QStringList>

#include <chrono>
#include <memory>

namespace ShellFakes {

using namespace std::chrono_literals;

inline QString accountText(const std::optional<TarselMacCore::ZerezuvAccount> &account)
{
    return account ? account->origin : QStringLiteral("none");
}

class FakeLocalServices : public TarselMacCore::LocalServices {
public:
    explicit FakeLocalServices(std::shared_ptr<QStringList> calls)
        : LocalServices(std::nullopt, std::nullopt, {})
        , calls(std::move(calls))
    {
    }

    std::shared_ptr<QStringList> calls;
    std::chrono::milliseconds followDelay{0};
    std::chrono::milliseconds stopDelay{0};
    bool stopAnswer = true;
    int stopCalls = 0;

    QCoro::Task<> startAtLaunch() override
    {
        calls->append(QStringLiteral("services.start"));
        co_return;
    }
    QCoro::Task<> followAccountServer(std::optional<TarselMacCore::ZerezuvAccount> account) override
    {
        if (followDelay.count() > 0)
            co_await QCoro::sleepFor(followDelay);
        calls->append(QStringLiteral("follow:") + accountText(account));
    }
    QCoro::Task<bool> stopAll() override
    {
        ++stopCalls;
        calls->append(QStringLiteral("services.stopAll"));
        if (stopDelay.count() > 0)
            co_await QCoro::sleepFor(stopDelay);
        co_return stopAnswer;
    }
};

class FakeComputerUse : public TarselMacCore::ComputerUse {
public:
    explicit FakeComputerUse(std::shared_ptr<QStringList> calls)
        : ComputerUse(QString(), {}, {})
        , calls(std::move(calls))
    {
    }
    std::shared_ptr<QStringList> calls;
    void initialize() override
    {
        calls->append(QStringLiteral("computer.initialize"));
        ComputerUse::initialize();
    }
};

// A bridge whose registration takes `registerDelay`; the call is recorded when it ends.
class FakeComputerBridge : public TarselMacCore::ComputerBridge {
public:
    explicit FakeComputerBridge(std::shared_ptr<QStringList> calls)
        : ComputerBridge(std::nullopt, {})
        , calls(std::move(calls))
    {
    }
    std::shared_ptr<QStringList> calls;
    std::chrono::milliseconds registerDelay{0};

    QCoro::Task<> start() override
    {
        calls->append(QStringLiteral("bridge.start"));
        co_return;
    }
    QCoro::Task<> registerSignedIn(TarselMacCore::ZerezuvAccount account, QString installID,
                                   QString label) override
    {
        if (registerDelay.count() > 0)
            co_await QCoro::sleepFor(registerDelay);
        calls->append(QStringLiteral("register:") + account.origin);
        auto base =
            ComputerBridge::registerSignedIn(std::move(account), std::move(installID), std::move(label));
        co_await std::move(base);
    }
    QCoro::Task<> unpairSignedIn() override
    {
        calls->append(QStringLiteral("unpair"));
        auto base = ComputerBridge::unpairSignedIn();
        co_await std::move(base);
    }
};

} // namespace ShellFakes
