#pragma once

// A flood of connections to the nearby link, as a stranger on the network makes it: from `sources` loopback
// addresses (127.0.0.2 onwards), `concurrent` at a time, each one a new connection that starts a TLS
// handshake with a key the link does not know and is replaced as soon as it ends. It runs on a thread of its
// own until it is destroyed or has made `limit` connections, so a test can never flood for ever.

#include <QtGlobal>

#include <atomic>
#include <memory>

class QThread;

namespace TestSupport {

class NearbyLinkFlood {
public:
    NearbyLinkFlood(quint16 port, int sources, int concurrent, qint64 limit);
    ~NearbyLinkFlood();
    NearbyLinkFlood(const NearbyLinkFlood &) = delete;
    NearbyLinkFlood &operator=(const NearbyLinkFlood &) = delete;

    // Connections made so far.
    qint64 started() const { return m_state->started.load(); }
    // Whether it still makes connections (it has not reached its limit).
    bool running() const { return m_state->started.load() < m_state->limit; }

    struct State {
        std::atomic<qint64> started{0};
        std::atomic<bool> stopping{false};
        qint64 limit = 0;
    };

private:
    std::shared_ptr<State> m_state;
    QThread *m_thread = nullptr;
};

} // namespace TestSupport
