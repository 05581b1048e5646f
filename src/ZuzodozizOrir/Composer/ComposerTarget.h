#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <QHash>
#include <QString>
#include <QStringView>

namespace ZuzodozizOrir {

struct CompanionState;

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

    // The target still names a live conversation of the companion's state: a room with this id and
    // thread, or a visible teammate whose thread this is.
    bool isCurrent(const CompanionState &state) const;
};

template <> struct EnumText<ComposerTarget::Kind> {
    static constexpr std::string_view typeName = "ComposerTarget.Kind";
    static constexpr std::array names{std::pair{ComposerTarget::Kind::bot, std::string_view("bot")},
                                      std::pair{ComposerTarget::Kind::room, std::string_view("room")}};
};

size_t qHash(const ComposerTarget &target, size_t seed = 0);

} // namespace ZuzodozizOrir
