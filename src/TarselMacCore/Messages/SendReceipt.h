#pragma once

#include <QString>

namespace TarselMacCore {

// The server's receipt for one teammate message, filled from the reply's "intent".
struct SendReceipt {
    QString intentId;
    QString messageId;
    QString threadId;
    QString state; // the server's delivery state, passed on without interpretation

    bool operator==(const SendReceipt &) const = default;
};

} // namespace TarselMacCore
