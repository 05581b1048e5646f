/*
 * Builds the sign-in model with its real coordinator but scripted surroundings. Sending a code
 * succeeds at once, the server offers codes and passwords, and every sign-in attempt is recorded
 * and then refused with 401. Time is the one part a test chooses, through a Sleep that either
 * waits for real or hangs until fireLast cancels the newest gate.
 */
#include "SignInViewFakes.h"

#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/Sleep.h"
#include "ZuzodozizOrir/Async/WakeUp.h"

namespace SignInViewFakes {

using namespace TarselMacCore;

namespace {

// Either token wakes the wait, but only the model's own token makes it throw. A cancelled gate
// therefore reads as time having passed.
QCoro::Task<> waitIn(ZuzodozizOrir::CancellationToken gate, ZuzodozizOrir::CancellationToken token)
{
    ZuzodozizOrir::WakeUp wake;
    wake.onCancel(gate);
    wake.onCancel(token);
    co_await std::move(wake);
    token.throwIfCancelled();
}

SignInViewModel::Collaborators collaborators(Sleep sleep)
{
    SignInViewModel::Collaborators collaborators;
    collaborators.requestSignInCode = [](QString, QString) -> QCoro::Task<> { co_return; };
    collaborators.sleep = std::move(sleep);
    collaborators.loadCapabilities = [](QString) -> QCoro::Task<std::optional<NativeAuthCapabilities>> {
        NativeAuthCapabilities offered;
        offered.emailCode = true;
        offered.password = true;
        co_return offered;
    };
    return collaborators;
}

} // namespace

Sleep ManualSleep::sleep() const
{
    return [waits = m_waits](std::chrono::milliseconds, ZuzodozizOrir::CancellationToken token) {
        waits->push_back(ZuzodozizOrir::CancellationToken());
        return waitIn(waits->back(), std::move(token));
    };
}

void ManualSleep::fireLast() const
{
    // Needs a wait to have been started, since back() on an empty vector is undefined.
    m_waits->back().cancel();
}

Sleep realSleep()
{
    return [](std::chrono::milliseconds delay, ZuzodozizOrir::CancellationToken token) -> QCoro::Task<> {
        co_await ZuzodozizOrir::sleep(delay, std::move(token));
    };
}

// The attempt callback keeps this, and the model keeps the coordinator's address, so the object
// must stay where it was built.
SignIn::SignIn(Sleep sleep)
    : coordinator(
          nullptr,
          [this](SignInInputs inputs) -> QCoro::Task<ZerezuvAccount> {
              attempts.append(inputs);
              throw TarselTransportError::server(401, std::nullopt);
          },
          [](ZerezuvAccount) -> QCoro::Task<> { co_return; })
    , model(&coordinator, collaborators(std::move(sleep)))
{
}

SignIn::~SignIn() = default;

} // namespace SignInViewFakes
