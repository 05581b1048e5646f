#pragma once

#include "ZuzodozizOrir/Composer/ComposerTarget.h"

#include <QHash>
#include <QUuid>

namespace ZuzodozizOrir {

// The key of one draft in the companion's composer: the session it belongs to and where it goes.
struct ComposerContext {
    QUuid sessionId;
    ComposerTarget target;

    bool operator==(const ComposerContext &) const = default;
};

inline size_t qHash(const ComposerContext &context, size_t seed = 0)
{
    return qHashMulti(seed, context.sessionId, context.target);
}

} // namespace ZuzodozizOrir
