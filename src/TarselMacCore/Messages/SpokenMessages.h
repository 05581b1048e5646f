#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QList>
#include <QString>

#include <optional>

namespace TarselMacCore {

// What a screen reader hears of a conversation's messages.
namespace SpokenMessages {

// Who wrote the message: "You" for the user; for a teammate, the name a room message carries, else
// `teammateName` (the teammate whose conversation it is), else "Tarsel".
QString writer(const ZuzodozizOrir::Message &message, const QString &teammateName);

// A row: its writer, then its words ("Pilot: The build passed."), a teammate's Markdown as words.
QString row(const ZuzodozizOrir::Message &message, const QString &teammateName);

// What is announced once a teammate's reply has ended ("Pilot replied: The build passed."): the thread's
// last message when it is a reply with words; none otherwise.
std::optional<QString> finishedReply(const QList<ZuzodozizOrir::Message> &messages,
                                     const QString &teammateName);

} // namespace SpokenMessages

} // namespace TarselMacCore
