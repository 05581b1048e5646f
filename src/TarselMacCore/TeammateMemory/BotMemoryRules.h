#pragma once

#include <QString>
#include <QStringView>

#include <exception>

namespace TarselMacCore {

// The checks made before any memory request is built.
namespace BotMemoryRules {

// The largest memory text, and the largest topic note, in UTF-8 bytes ("256 KB" to the user).
inline constexpr qsizetype maxFileBytes = 256 * 1024;

// At most maxFileBytes UTF-8 bytes.
bool fitsFile(QStringView text);
// A flat ASCII file name ending in ".md": at most 203 characters, first an ASCII letter, digit or "_",
// then letters, digits, spaces, "-", "." and "_" only.
bool isTopicName(QStringView name);
// "<8 digits>T<9 digits>-<origin>-<4 lower-case hex digits>.md", origin "user-edit", "agent" or "rollback".
bool isVersionId(QStringView id);

} // namespace BotMemoryRules

// The memory operations' own refusals, raised before anything is sent.
class BotMemoryError : public std::exception {
public:
    enum class Kind { invalidName, tooLarge };

    explicit BotMemoryError(Kind kind)
        : m_kind(kind)
    {
    }
    static BotMemoryError invalidName() { return BotMemoryError(Kind::invalidName); }
    static BotMemoryError tooLarge() { return BotMemoryError(Kind::tooLarge); }

    Kind kind() const { return m_kind; }
    bool operator==(const BotMemoryError &) const = default;

    // The sentence shown to the user.
    QString sentence() const;
    const char *what() const noexcept override;

private:
    Kind m_kind;
};

} // namespace TarselMacCore
