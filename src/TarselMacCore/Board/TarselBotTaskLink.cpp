/*
 * Maps an optional task id to a page path, testing that the id is present before reading and
 * checking it.
 */
#include "TarselMacCore/Board/TarselBotTaskLink.h"

#include "ZuzodozizOrir/Composer/ComposerTarget.h"

namespace TarselMacCore::TarselBotTaskLink {

QString path(const std::optional<QString> &taskId)
{
    if (taskId && ZuzodozizOrir::ComposerTarget::validId(*taskId))
        return u"/app/bot/task/"_qs + *taskId;
    return QString::fromLatin1(mainPage);
}

} // namespace TarselMacCore::TarselBotTaskLink
