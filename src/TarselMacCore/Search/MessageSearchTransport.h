#pragma once

#include "TarselMacCore/Search/MessageSearchHit.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace TarselMacCore {

// The account's message search, as the command palette reaches it.
class MessageSearchTransport {
public:
    virtual ~MessageSearchTransport() = default;
    // The hits for a query in the server's order; a query that is not searchable gives none without a
    // request. Throws the server client's errors.
    virtual QCoro::Task<QList<MessageSearchHit>> searchMessages(QString query) const = 0;
};

} // namespace TarselMacCore
