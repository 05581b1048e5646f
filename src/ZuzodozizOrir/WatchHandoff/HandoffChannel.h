#pragma once

#include <QByteArray>
#include <QList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <utility>
#include <variant>

namespace ZuzodozizOrir {

// The phone-watch link: string-keyed dictionaries or bare bytes, each way. A receiver sets the callbacks.
class HandoffChannel {
public:
    using Payload = std::variant<QVariantMap, QByteArray>;
    virtual ~HandoffChannel() = default;
    virtual void send(const Payload &payload) = 0;

    std::function<void(const Payload &)> onReceive;
};

// Two ends of one link in this process. What one end sends waits at the other until it is delivered, so a
// test can hold, repeat or reorder messages before they arrive.
class MemoryHandoffChannel final : public HandoffChannel {
public:
    static std::pair<std::shared_ptr<MemoryHandoffChannel>, std::shared_ptr<MemoryHandoffChannel>> pair();

    void send(const Payload &payload) override;
    // Messages sent to this end and not delivered yet, oldest first.
    QList<Payload> &waiting() { return m_waiting; }
    // Hands every waiting message to `onReceive`, in order; answers how many.
    int deliverAll();

private:
    std::weak_ptr<MemoryHandoffChannel> m_peer;
    QList<Payload> m_waiting;
};

} // namespace ZuzodozizOrir
