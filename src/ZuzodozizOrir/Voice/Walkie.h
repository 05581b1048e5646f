#pragma once

// Push-to-talk with one teammate: the user holds to speak, releases, and the reply is read aloud. These
// functions decide everything the screen says and speaks, from the companion's state of the computer and
// from what the recogniser reported; the microphone, recogniser, voice and screen are the app's.

#include "ZuzodozizOrir/Json/EnumTextFwd.h"
#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Message.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace ZuzodozizOrir::Walkie {

enum class Status { working, waitingOnYou, ready };

// The one line shown large: the words being recognised or the reply being streamed (live), or a settled
// message.
struct Quote {
    QString text;
    bool live = false;
    bool operator==(const Quote &) const = default;
};

// Busy wins over a waiting approval.
Status status(const Bot &bot, const CompanionState &state);
QString statusLine(Status status);
std::optional<Quote> quote(const Bot &bot, const CompanionState &state,
                           const std::optional<QString> &partial);
// The newest bot text reply with something to speak, unless the message spoken last (`after`) is newer.
std::optional<Message> nextSpeakable(const QList<Message> &messages, const std::optional<QString> &after);
// A Markdown reply as plain words on one line: code blocks, tables and rules are left out, list and
// heading markers dropped, inline emphasis, code and link syntax read through.
QString spokenText(const QString &reply);
// Whether a recogniser error means recognition failed, as opposed to having heard no words.
bool recognizerFailed(QStringView domain, qint64 code);
QString nothingHeard(bool recognizerFailed, bool microphoneSilent);

// The plain characters of inline Markdown (emphasis, strikethrough, code spans, links, images, autolinks
// and escapes read through; unmatched delimiters kept as written).
QString inlinePlainText(QStringView text);

} // namespace ZuzodozizOrir::Walkie

namespace ZuzodozizOrir {
template <> struct EnumText<Walkie::Status> {
    static constexpr std::string_view typeName = "Walkie.Status";
    static constexpr std::array names{
        std::pair{Walkie::Status::working, std::string_view("working")},
        std::pair{Walkie::Status::waitingOnYou, std::string_view("waitingOnYou")},
        std::pair{Walkie::Status::ready, std::string_view("ready")},
    };
};
} // namespace ZuzodozizOrir
