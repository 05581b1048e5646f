#pragma once

#include "TarselMacCore/LiveSession/LiveSessionValues.h"

#include <QWidget>

#include <functional>

namespace TarselMac {

// One teammate message on its way: "Sending…", "Accepted", the failure sentence, or that it is not known
// to have arrived. A message that did not go out shows its text, selectable, with a button that puts it
// back into the composer and one that dismisses it, so that nothing the user wrote is lost.
class PendingSendRow : public QWidget {
    Q_OBJECT
public:
    PendingSendRow(const TarselMacCore::PendingSend &pending, std::function<void()> onDismiss,
                   std::function<void()> onPutBack, QWidget *parent = nullptr);
};

// One room message on its way or refused, always dismissible.
class RoomSendStatusRow : public QWidget {
    Q_OBJECT
public:
    RoomSendStatusRow(const TarselMacCore::PendingRoomSend &pending, std::function<void()> onDismiss,
                      QWidget *parent = nullptr);
};

} // namespace TarselMac
