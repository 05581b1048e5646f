#include "TarselMacCore/Voice/QuickChatController.h"

namespace TarselMacCore {

QuickChatController::QuickChatController(LiveSessionModel *live, QObject *parent)
    : QObject(parent)
    , m_live(live)
{
}

void QuickChatController::show() {}

} // namespace TarselMacCore
