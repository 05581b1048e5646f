#pragma once

#include "ZuzodozizOrir/SSE/SSEEvent.h"

#include <QList>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// The line-level reader of server-sent events: fed one line at a time (without its line feed), it
// collects the fields of an event and hands the event out at the blank line that ends it. Only "data"
// and "id" are used; "event", "retry" and unknown fields are ignored, and so are comment lines.
class SSEParser {
public:
    struct Field {
        QString name;
        QString value;
        bool operator==(const Field &) const = default;
    };

    SSEParser() = default;

    // Feeds one line; returns the event that a blank line completes, if any.
    std::optional<SSEEvent> line(QString text);
    // Forgets the fields collected so far.
    void reset() { m_fields.clear(); }

    // The event of a block of fields: none without a "data" field.
    static std::optional<SSEEvent> event(const QList<Field> &fields);

    // The fields of the event being assembled, in arrival order.
    const QList<Field> &fields() const { return m_fields; }

private:
    QList<Field> m_fields;
};

} // namespace ZuzodozizOrir
