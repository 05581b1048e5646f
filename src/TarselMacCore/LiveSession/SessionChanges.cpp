/*
 * Gathers flags per entity and hands them to that entity's subscribers in one pass. `note` merges
 * flags under a key and, unless the owner delivers, queues a single `deliver`; that takes the
 * whole batch, calls the handlers and ends with `anyChanged`. Two maps, key to subscribers and
 * subscription id to key, have to change together.
 */
#include "TarselMacCore/LiveSession/SessionChanges.h"

#include <QMetaObject>

namespace TarselMacCore {

SessionChanges::SessionChanges(Delivery delivery, QObject *parent)
    : QObject(parent)
    , m_delivery(delivery)
{
}

void SessionChanges::note(Entity entity, const QString &id, Flags flags)
{
    if (!flags)
        return;
    const Key key{entity, id};
    auto it = m_noted.find(key);
    if (it == m_noted.end()) {
        m_noted.insert(key, flags);
        m_order.append(key);
    } else {
        *it |= flags;
    }
    // `m_scheduled` keeps it to one queued call, however many notes precede it.
    if (m_scheduled || m_delivery == Delivery::byOwner)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &SessionChanges::deliver, Qt::QueuedConnection);
}

SessionChanges::Flags SessionChanges::pending(Entity entity, const QString &id) const
{
    return m_noted.value(Key{entity, id});
}

int SessionChanges::subscribe(Entity entity, const QString &id, QObject *context, Handler handler)
{
    const int subscription = m_nextSubscription++;
    const Key key{entity, id};
    // `hasContext` is stored because a cleared pointer alone looks the same as a subscription made
    // without a context.
    m_subscribers[key].append(
        Subscriber{subscription, QPointer<QObject>(context), context != nullptr, std::move(handler)});
    m_subscriptionKeys.insert(subscription, key);
    if (context) {
        QObject::connect(context, &QObject::destroyed, this,
                         [this, subscription] { unsubscribe(subscription); });
    }
    return subscription;
}

void SessionChanges::unsubscribe(int subscription)
{
    const auto key = m_subscriptionKeys.constFind(subscription);
    if (key == m_subscriptionKeys.constEnd())
        return;
    // `*key` lives in `m_subscriptionKeys`, so that entry is erased last.
    auto subscribers = m_subscribers.find(*key);
    if (subscribers != m_subscribers.end()) {
        subscribers->removeIf([&](const Subscriber &s) { return s.id == subscription; });
        if (subscribers->isEmpty())
            m_subscribers.erase(subscribers);
    }
    m_subscriptionKeys.erase(key);
}

void SessionChanges::deliver()
{
    // Reset before the handlers run, so that a note made by one of them queues another delivery. A
    // queued call that finds everything already delivered returns without `anyChanged`.
    m_scheduled = false;
    if (m_order.isEmpty())
        return;
    // Taken first: a handler may note further changes, which go out in the next turn.
    const QList<Key> order = std::exchange(m_order, {});
    const QHash<Key, Flags> noted = std::exchange(m_noted, {});
    for (const Key &key : order) {
        const auto subscribers = m_subscribers.constFind(key);
        if (subscribers == m_subscribers.constEnd())
            continue;
        const Flags flags = noted.value(key);
        // A copy: a handler may subscribe or unsubscribe.
        const QList<Subscriber> current = *subscribers;
        for (const Subscriber &subscriber : current) {
            // Ended meanwhile, or its context is on its way out.
            if (!m_subscriptionKeys.contains(subscriber.id) || (subscriber.hasContext && !subscriber.context))
                continue;
            subscriber.handler(flags);
        }
    }
    // Emitted even when no noted entity had a subscriber.
    Q_EMIT anyChanged();
}

} // namespace TarselMacCore

#include "moc_SessionChanges.cpp"
