#pragma once

#include <QString>

namespace ZuzodozizOrir::CardsV0Setting {

// The user-preferences key of the switch that turns the versioned-card presentation on or off.
inline QString storageKey()
{
    return QStringLiteral("cards-v0-enabled");
}

} // namespace ZuzodozizOrir::CardsV0Setting
