#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ZuzodozizOrir {

// One quick-reply chip of the companion: its label, the prompt it sends and its symbol.
struct QuickReply {
    QString id;
    QString title;
    QString prompt;
    QString icon;

    bool operator==(const QuickReply &) const = default;

    // The user-defaults key of the stored list.
    static QString storageKey() { return QStringLiteral("companion.quickReplies"); }
    static const QList<QuickReply> &defaults();
    static const QStringList &iconChoices();

    // Compact JSON array, keys in the order id, title, prompt, icon.
    static std::optional<QString> encode(const QList<QuickReply> &replies);
    // The stored list exactly as stored; the default chips for anything that is not a valid list (empty
    // text, not JSON, a chip missing a text key, an id blank or repeated after trimming).
    static QList<QuickReply> decode(const QString &text);
};

inline size_t qHash(const QuickReply &reply, size_t seed = 0)
{
    return qHashMulti(seed, reply.id, reply.title, reply.prompt, reply.icon);
}

} // namespace ZuzodozizOrir
