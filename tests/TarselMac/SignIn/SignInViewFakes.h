#pragma once

// What the sign-in screen reads, without a session: its model over a coordinator that connects no
// session, a server that offers codes and passwords, and waits the test ends by hand. What a successful
// sign-in does with the session is the coordinator's own test. Bodies in SignInViewFakes.cpp.

#include "TarselMacCore/SignIn/SignInViewModel.h"

#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace SignInViewFakes {

using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, ZuzodozizOrir::CancellationToken)>;

// Waits that end when the test says so, or when the model cancels them.
class ManualSleep {
public:
    Sleep sleep() const;
    // Ends the latest wait.
    void fireLast() const;

private:
    std::shared_ptr<std::vector<ZuzodozizOrir::CancellationToken>> m_waits =
        std::make_shared<std::vector<ZuzodozizOrir::CancellationToken>>();
};

// The model's waits as they really are.
Sleep realSleep();

// The sign-in screen's model. The server offers e-mail codes and passwords and sends every code asked for;
// each sign-in attempt is recorded and refused as a server refuses a wrong code (401).
struct SignIn {
    QList<TarselMacCore::SignInInputs> attempts;
    TarselMacCore::NativeSignInCoordinator coordinator;
    TarselMacCore::SignInViewModel model;

    explicit SignIn(Sleep sleep);
    ~SignIn();
    SignIn(const SignIn &) = delete;
    SignIn &operator=(const SignIn &) = delete;
};

} // namespace SignInViewFakes
