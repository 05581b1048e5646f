#pragma once

#include "TarselMacCore/LocalServices/NativeServiceSupervisor.h"

namespace TarselMacCore {

// Starts a service as a child process with exactly the launch's environment (nothing inherited), its working
// folder, and standard input, output and error on the null device: the child's output is neither read nor
// logged. Launching throws std::runtime_error with the platform's description when the program cannot start.
// The child ends by SIGTERM, or by SIGKILL when forced; a child whose last holder lets go keeps running.
// Children belong to the thread that launched them.
class SystemNativeServiceProcessFactory final : public NativeServiceProcessFactory {
public:
    std::shared_ptr<NativeServiceChild> launch(const NativeServiceLaunchSpec &planned) override;
};

} // namespace TarselMacCore
