#include "TarselMacCore/Assistant/AssistantRecoveryKeyNotices.h"

namespace TarselMacCore {

AssistantRecoveryKeyNotices *AssistantRecoveryKeyNotices::instance()
{
    // Lives as long as the process; receivers disconnect themselves when they are destroyed.
    static auto *notices = new AssistantRecoveryKeyNotices;
    return notices;
}

void AssistantRecoveryKeyNotices::announceKeyChanged()
{
    Q_EMIT keyChanged();
}

} // namespace TarselMacCore

#include "moc_AssistantRecoveryKeyNotices.cpp"
