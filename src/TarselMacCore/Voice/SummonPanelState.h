#pragma once

#include "TarselMacCore/Voice/SummonDraftRouter.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace TarselMacCore {

// What the summon panel shows.
namespace SummonPanelStates {
struct Listening {
    bool handsFree = false;
    QString transcript;
    bool operator==(const Listening &) const = default;
};
struct Finishing {
    QString transcript;
    bool operator==(const Finishing &) const = default;
};
struct Choosing {
    QString text;
    QList<SummonDraftTarget> candidates;
    bool operator==(const Choosing &) const = default;
};
// The draft was saved in that conversation, not sent.
struct Landed {
    QString name;
    bool operator==(const Landed &) const = default;
};
struct Sent {
    QString name;
    bool operator==(const Sent &) const = default;
};
// A sentence, optionally the words to copy, and whether it offers the privacy settings.
struct Notice {
    QString message;
    std::optional<QString> text;
    bool opensPrivacySettings = false;
    bool operator==(const Notice &) const = default;
};
struct Hidden {
    bool operator==(const Hidden &) const = default;
};
} // namespace SummonPanelStates

using SummonPanelState =
    std::variant<SummonPanelStates::Hidden, SummonPanelStates::Listening, SummonPanelStates::Finishing,
                 SummonPanelStates::Choosing, SummonPanelStates::Landed, SummonPanelStates::Sent,
                 SummonPanelStates::Notice>;

} // namespace TarselMacCore
