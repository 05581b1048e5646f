#pragma once

#include "TarselMac/Appearance/EmptyStateView.h"

#include <QWidget>

namespace TarselMacCore {
class LiveSessionModel;
struct ZerezuvAccount;
} // namespace TarselMacCore

namespace TarselMac {

// The panes of the workspace that their own features fill in. Each is made for one account (and
// teammate) and is replaced, with whatever it built, when that changes; until its feature lands it is
// an empty pane carrying its name.
class NativeAssistantConversationView : public QWidget {
    Q_OBJECT
public:
    // Whether the assistant's conversation is built; while it is not, this pane is an empty stand-in and a
    // freshly signed-in window opens on the workspace instead.
    static constexpr bool isBuilt = false;

    NativeAssistantConversationView(const TarselMacCore::ZerezuvAccount &account,
                                    TarselMacCore::LiveSessionModel *live, bool isEmbedded,
                                    QWidget *parent = nullptr);
};

} // namespace TarselMac
