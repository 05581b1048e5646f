#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace TarselMacCore {

// A request, opened from outside, to link this computer to an account's server.
struct ComputerLinkRequest {
    QString code;
    std::optional<QString> api;

    bool operator==(const ComputerLinkRequest &) const = default;
};

// The shared holder of a pending link request. It accepts none yet: a request is only ever taken once
// the sheet that shows and confirms the server it names exists.
class ComputerLinkInbox : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the URL became the pending request.
    bool receive(const QUrl &url);
    const std::optional<ComputerLinkRequest> &pending() const { return m_pending; }
    void clearPending();

Q_SIGNALS:
    void pendingChanged();

private:
    std::optional<ComputerLinkRequest> m_pending;
};

} // namespace TarselMacCore
