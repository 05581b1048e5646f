#pragma once

#include "TarselMacCore/Nearby/KavriMacBridge.h"

#include <QWidget>

namespace TarselMac {

// Offers the talk board that the bridge holds as nearby; with none nearby it shows nothing.
class KavriNearbyCard : public QWidget {
public:
    explicit KavriNearbyCard(TarselMacCore::KavriMacBridge &bridge, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("kavriNearbyCard"));
        setVisible(bridge.nearby().has_value());
    }
};

} // namespace TarselMac
