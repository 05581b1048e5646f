#pragma once

#include <QSet>
#include <QString>

namespace ZuzodozizOrir {

// The one-read-and-at-most-one-more rule of AccountRosterReadGate, kept per teammate id: reads of
// different teammates run side by side.
struct BotFileRereadGate {
    QSet<QString> reading; // ids with a read in flight
    QSet<QString> again;   // ids that need one more read when the current one ends

    bool operator==(const BotFileRereadGate &) const = default;

    // True: start a read of `id` now. False: one is running; one more is noted.
    bool request(const QString &id)
    {
        if (reading.contains(id)) {
            again.insert(id);
            return false;
        }
        reading.insert(id);
        return true;
    }

    // Called when a read of `id` ends. True: read it once more now. False: the id is idle.
    bool finished(const QString &id)
    {
        if (!reading.contains(id))
            return false;
        if (again.remove(id))
            return true;
        reading.remove(id);
        return false;
    }
};

} // namespace ZuzodozizOrir
