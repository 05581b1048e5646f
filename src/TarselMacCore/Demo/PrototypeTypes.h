#pragma once

#include "TarselMacCore/LiveSession/LiveSessionValues.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace TarselMacCore {

// The pages of the offline demo, in the order its sidebar lists them.
enum class ViewDestination { today, conversations, browser, memory, settings };

// Who drives the demo's browser page.
enum class BrowserControl { agent, humanTakeover };

namespace DemoText {
QString toString(ViewDestination destination);
std::optional<ViewDestination> destinationFromString(const QString &text);
QList<ViewDestination> allDestinations();
} // namespace DemoText

// The open conversation of the demo: a teammate or a room, by id.
struct ConversationSelection {
    enum class Kind { bot, room };
    Kind kind = Kind::room;
    QString id;

    static ConversationSelection bot(QString id) { return {Kind::bot, std::move(id)}; }
    static ConversationSelection room(QString id) { return {Kind::room, std::move(id)}; }

    bool operator==(const ConversationSelection &) const = default;
};

inline size_t qHash(const ConversationSelection &selection, size_t seed = 0) noexcept
{
    return qHashMulti(seed, int(selection.kind), selection.id);
}

// What one local send produced.
struct LocalSend {
    QString messageId;
    QString text;
    int sessionSendCount = 0;

    bool operator==(const LocalSend &) const = default;
};

} // namespace TarselMacCore
