#pragma once

#include <QNetworkProxy>
#include <QNetworkProxyFactory>

namespace TarselMacCore {

// Requests to a loopback address carry what only this user's own programs may read (a session cookie, a
// pairing secret). A check of the port's listener before the network manager connects can be overtaken:
// the listener dies, another user of this computer takes the port, and the manager connects to that one,
// or makes a broken connection again on its own and sends the request down it. So such requests go
// through this process's own SOCKS5 relay: it connects to the loopback address itself, asks the kernel who
// owns the program that took the connection, and passes bytes on only when that is this user; otherwise it
// closes the connection before writing anything and tells the manager the connection was refused.
//
// The relay runs on a thread of its own and listens on 127.0.0.1 at a port the kernel picks; other users
// can connect to that port, so it serves only a client that gives the random name and password this
// process made for it, and it forwards only to loopback addresses.
namespace CheckedLoopbackProxy {

// The relay as a proxy for a network manager (started on first use).
QNetworkProxy proxy();

// Whether a request to `url` goes through the relay: every plain HTTP address (those that are not
// loopback are refused before anything is sent) and every address of this computer's own.
bool carries(const QUrl &url);

// For a network manager: the relay for what `carries` names, the application's usual proxy otherwise.
class Factory final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;
};

} // namespace CheckedLoopbackProxy

} // namespace TarselMacCore
