#include "TarselMacCore/Voice/NotchPanelModel.h"

namespace TarselMacCore {

NotchPanelModel::NotchPanelModel(LiveSessionModel *live, QObject *parent)
    : QObject(parent)
    , m_live(live)
{
}

void NotchPanelModel::start()
{
    // The poll runs only while the notch panel is enabled, and it cannot be enabled yet.
    m_started = true;
}

} // namespace TarselMacCore
