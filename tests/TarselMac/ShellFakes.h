#pragma once

// Fakes of the application's neighbours for the shell's tests: each records its calls, in order, into one
// shared list, and can be made slow or made to answer a stop with failure.

#include "TarselMacCore/Computer/ComputerBridge.h"
#include "TarselMacCore/Computer/ComputerUse.h"
#include "TarselMacCore/LocalServices/LocalServices.h"

#include <QCoro/QCoroTimer>
#include <QDir>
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
        : ComputerUse(QDir::temp().filePath(QStringLiteral("tarsel-fake-computer")), {}, {})
        , calls(std::move(calls))
    {
    }
    std::shared_ptr<QStringList> calls;
    // Records the call; the real first call writes a file and reads the desktop session.
    void initialize() override { calls->append(QStringLiteral("computer.initialize")); }
};

// A bridge whose registration takes `registerDelay`; the call is recorded when it ends, and the last
// registration asked for is kept (none after an unpair).
class FakeComputerBridge : public TarselMacCore::ComputerBridge {
public:
    struct Registration {
        QString origin;
        QString installID;
        QString label;
        bool operator==(const Registration &) const = default;
    };

    explicit FakeComputerBridge(std::shared_ptr<QStringList> calls)
        : ComputerBridge(std::nullopt, {})
        , calls(std::move(calls))
    {
    }
    std::shared_ptr<QStringList> calls;
    std::chrono::milliseconds registerDelay{0};
    const std::optional<Registration> &registration() const { return m_registration; }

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
        m_registration = Registration{account.origin, std::move(installID), std::move(label)};
    }
    QCoro::Task<> unpairSignedIn() override
    {
        calls->append(QStringLiteral("unpair"));
        m_registration.reset();
        co_return;
    }

private:
    std::optional<Registration> m_registration;
};

} // namespace ShellFakes
