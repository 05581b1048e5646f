#pragma once

#include "ZuzodozizOrir/Async/TransferError.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace TarselMacCore {

// The application runs its own server on the first free one of a few loopback ports, and a saved session
// names one of them. Every request to such an address goes where the application's own server listens now,
// and nowhere while it does not run: another user of this computer may hold the port the session names.
namespace OwnServerRoute {

struct Route {
    // The port the application's own server listens on now; none while it does not run.
    std::optional<int> port;
    // Why nothing is sent while it does not run.
    QString refusal;
};

// For a URL: none when it does not name the application's own server, else where that server is now.
using Router = std::function<std::optional<Route>(const QUrl &)>;

// The application's router, installed once its local services exist; none installed: nothing is bound.
void install(Router router);
void uninstall();
std::optional<Route> route(const QUrl &url);

// The origin a saved origin text stands for now: itself when it does not name the application's own server,
// that server's address ("http://127.0.0.1:" and its port) when it does and the server runs, and none
// while it does not run (`refusal` says why).
struct Followed {
    std::optional<QString> origin;
    QString refusal;
};
Followed follow(const QString &origin);

} // namespace OwnServerRoute

// A request that was not sent because the listener at its address is not this user's (or its owner cannot
// be known): a transfer that failed before it began, whose message says why, with the port and its holder.
class WithheldRequest : public ZuzodozizOrir::TransferError {
public:
    explicit WithheldRequest(QString sentence)
        : TransferError(QNetworkReply::ConnectionRefusedError, std::move(sentence))
    {
    }
};

} // namespace TarselMacCore
