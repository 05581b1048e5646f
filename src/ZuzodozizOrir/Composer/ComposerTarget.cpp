#include "ZuzodozizOrir/Composer/ComposerTarget.h"

#include "ZuzodozizOrir/Store/CompanionState.h"

#include <algorithm>

namespace ZuzodozizOrir {

bool ComposerTarget::validId(QStringView id)
{
    // Every allowed character is ASCII, so one UTF-16 unit is one UTF-8 byte for an id that passes; an
    // id of more than 128 units is more than 128 bytes, and any other unit refuses the id anyway.
    if (id.isEmpty() || id.size() > 128)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
                             (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

bool ComposerTarget::isCurrent(const CompanionState &state) const
{
    switch (kind) {
    case Kind::room:
        return std::any_of(state.rooms.cbegin(), state.rooms.cend(),
                           [&](const Room &room) { return room.id == ownerId && room.threadId == threadId; });
    case Kind::bot: {
        const Bot *owner = state.bot(ownerId);
        return owner && !owner->hidden.value_or(false) && owner->threadId == threadId;
    }
    }
    return false;
}

size_t qHash(const ComposerTarget &target, size_t seed)
{
    return qHashMulti(seed, toString(target.kind), target.ownerId, target.threadId);
}

} // namespace ZuzodozizOrir
