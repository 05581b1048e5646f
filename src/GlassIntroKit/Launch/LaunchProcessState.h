#pragma once

namespace GlassIntroKit {

// The process-wide status that lets an automatic intro run only once per process. Main thread only.
class LaunchProcessState {
public:
    enum class Status { ready, presenting, completed };

    // The process's instance, created ready on first use and never released.
    static LaunchProcessState &shared();

    Status status = Status::ready;
};

} // namespace GlassIntroKit
