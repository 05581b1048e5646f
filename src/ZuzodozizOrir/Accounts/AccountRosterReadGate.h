#pragma once

namespace ZuzodozizOrir {

// One read at a time, and at most one more after it: any number of requests while a read runs collapse
// into a single further read. Re-reads that server pings trigger go through it.
struct AccountRosterReadGate {
    bool isReading = false;
    bool wantsAnother = false; // asked for during the running read

    bool operator==(const AccountRosterReadGate &) const = default;

    // True: start a read now. False: one is running; one more is noted.
    bool request()
    {
        if (isReading) {
            wantsAnother = true;
            return false;
        }
        isReading = true;
        return true;
    }

    // Called when a read ends. True: read once more now (the gate stays reading). False: the gate is idle.
    bool finished()
    {
        if (!isReading)
            return false;
        if (wantsAnother) {
            wantsAnother = false;
            return true;
        }
        isReading = false;
        return false;
    }
};

} // namespace ZuzodozizOrir
