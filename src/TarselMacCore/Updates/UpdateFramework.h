#pragma once

#include <functional>

namespace TarselMacCore {

// What the application needs of an update framework once its configuration is valid. The framework reads
// the feed and must check each update's signature with the configured public key before it runs anything.
class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;
    // Calls `changed` with whether a check may start now, at once and after every change, on any thread.
    virtual void observeCanCheck(std::function<void(bool)> changed) = 0;
    // The check the user asked for.
    virtual void checkForUpdates() = 0;
};

} // namespace TarselMacCore
