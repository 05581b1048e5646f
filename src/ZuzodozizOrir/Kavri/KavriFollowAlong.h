#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The follow-along status that a host shows on the board while it works on what the user said, and the
// prompt that carries a correction after the user tapped to correct.
namespace ZuzodozizOrir::KavriFollowAlong {

inline constexpr std::uint8_t stageCommand = 0x30;
// The board's tap-to-correct event.
inline constexpr std::uint8_t correctEvent = 5;
inline constexpr qsizetype maximumTextBytes = 120;

enum class Stage : std::uint8_t { heard = 1, sent = 2, working = 3, goAhead = 5, failed = 6 };

struct Status {
    Stage stage;
    QString text;
    bool operator==(const Status &) const = default;
};

// 0x30, the stage, and the text on one line: line breaks become single spaces, and a text over
// `maximumBytes` is cut by characters and ends in "…".
QByteArray message(Stage stage, const QString &text, qsizetype maximumBytes = maximumTextBytes);
// The stage and text of a status packet; none for any other packet or text that is not UTF-8.
std::optional<Status> decode(const QByteArray &packet);
// The heard text, with a note of what was misheard before when that differs.
QString correctedPrompt(const QString &heard, const std::optional<QString> &misheard);

} // namespace ZuzodozizOrir::KavriFollowAlong
