#pragma once

#include "TarselMacCore/Computer/ComputerLink.h"

#include <QObject>
#include <QUrl>

#include <optional>

namespace TarselMacCore {

// The holder of a link request that arrived from outside, until the link sheet has dealt with it. The
// application owns one for the life of the process.
class ComputerLinkInbox : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A valid link URL becomes pending (replacing one still pending) and answers true; anything else
    // answers false and leaves the pending request as it was.
    bool receive(const QUrl &url);
    const std::optional<ComputerLinkRequest> &pending() const { return m_pending; }
    void clearPending();

Q_SIGNALS:
    void pendingChanged();

private:
    std::optional<ComputerLinkRequest> m_pending;
};

} // namespace TarselMacCore
