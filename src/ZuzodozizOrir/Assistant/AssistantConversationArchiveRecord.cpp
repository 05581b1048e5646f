/*
 * Renders an archive record for QDebug and test output by its role alone, so printing a record
 * shows neither its message text nor its ids.
 */
#include "ZuzodozizOrir/Assistant/AssistantConversationArchiveRecord.h"

#include <QDebug>

namespace ZuzodozizOrir {

QString AssistantConversationArchiveRecord::debugDescription() const
{
    const QString role = message.role() == AssistantConversationRole::assistant ? QStringLiteral("assistant")
                                                                                : QStringLiteral("user");
    return QStringLiteral("AssistantConversationArchiveRecord(role: ") + role +
           QStringLiteral(", text: <redacted>)");
}

QDebug operator<<(QDebug debug, const AssistantConversationArchiveRecord &record)
{
    QDebugStateSaver saver(debug);
    // Without noquote the QString would print inside quotation marks; the saver restores the
    // caller's settings on return.
    debug.noquote().nospace() << record.debugDescription();
    return debug;
}

} // namespace ZuzodozizOrir
