#pragma once

#include <QString>
#include <QStringView>

namespace ZuzodozizOrir {

// Where a composer draft goes: one teammate's or one room's conversation thread. Construction checks
// nothing; ask `isValid` before any id of it reaches a request path.
struct ComposerTarget {
    enum class Kind { bot, room };

    Kind kind = Kind::bot;
    QString ownerId;
    QString threadId;

    bool operator==(const ComposerTarget &) const = default;

    // The id rule: 1 to 128 UTF-8 bytes, each one of A-Z, a-z, 0-9, "_" and "-". Any id that passes it
    // can be placed into a URL path as it is: it holds no "/", ".", "%", "?" or "#".
    static bool validId(QStringView id);

    bool isValid() const { return validId(ownerId) && validId(threadId); }
};

} // namespace ZuzodozizOrir
