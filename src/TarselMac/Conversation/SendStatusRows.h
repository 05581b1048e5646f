#pragma once

#include "TarselMacCore/LiveSession/LiveSessionValues.h"

#include <QWidget>

#include <functional>

namespace TarselMac {

// One teammate message on its way: "Sending…", "Accepted", or the failure sentence. A failed message
// whose text could not go back into the composer shows that text, selectable, with a dismiss button, so
// that nothing the user wrote is lost.
class PendingSendRow : public QWidget {
    Q_OBJECT
public:
    PendingSendRow(const TarselMacCore::PendingSend &pending, std::function<void()> onDismiss,
                   QWidget *parent = nullptr);
};

// One room message on its way or refused, always dismissible.
class RoomSendStatusRow : public QWidget {
    Q_OBJECT
public:
    RoomSendStatusRow(const TarselMacCore::PendingRoomSend &pending, std::function<void()> onDismiss,
                      QWidget *parent = nullptr);
};

} // namespace TarselMac
