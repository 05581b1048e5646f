/*
 * Decides whether an edited action differs from the proposed one once both are trimmed, and words
 * the reply from the trimmed edit.
 */
#include "TarselMacCore/Approvals/ApprovalRevision.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

QString ApprovalRevision::normalizedEdit() const
{
    return ZuzodozizOrir::UnicodeText::trimmed(edited);
}

bool ApprovalRevision::isChanged() const
{
    const QString edit = normalizedEdit();
    // "ls " against "ls" is no change, and a blank edit counts as none rather than as a request
    // for an empty action.
    return !edit.isEmpty() && edit != ZuzodozizOrir::UnicodeText::trimmed(original);
}

std::optional<QString> ApprovalRevision::message() const
{
    if (!isChanged())
        return std::nullopt;
    return QStringLiteral(
               "Not approved as proposed. The person edited the action. Ask again with exactly this, "
               "unchanged:\n") +
           normalizedEdit();
}

} // namespace TarselMacCore
