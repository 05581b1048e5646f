#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// The server's view of the account's Telegram channel. Every Telegram call answers with it.
struct TelegramStatus {
    bool connected = false;
    std::optional<QString> botUsername; // without the leading "@"
    std::optional<bool> linked;         // the user's own Telegram account is linked to the bot
    std::optional<QString> linkCode;    // links the user's Telegram account when sent to the bot

    bool operator==(const TelegramStatus &) const = default;

    // The one-line status the settings show.
    QString line() const;
    // What the user sends to the bot to link their account; none unless a code is waiting.
    std::optional<QString> linkInstruction() const;

    // Strict: "connected" is a required Boolean; the others, when present, must have their own type.
    // Throws DecodingError.
    static TelegramStatus fromJson(const nlohmann::json &json);
};

namespace TelegramRules {
// The shape of a bot token ("digits:secret"), checked before it is sent; the server makes the real check.
bool looksLikeBotToken(const QString &text);
} // namespace TelegramRules

namespace AccountDeletionRules {
// Whether the typed confirmation allows deleting. With an e-mail it must be that address (letter case and
// surrounding white space aside); without one any text that is not blank will do, since the server
// compares it with the account itself.
bool confirms(const QString &typed, const std::optional<QString> &email);
} // namespace AccountDeletionRules

// The outcome of asking the server to delete the account.
struct AccountDeletionResult {
    enum class Kind { deleted, needsFreshSignIn, refused };

    Kind kind = Kind::refused;
    QString text; // needsFreshSignIn and refused: shown to the user unchanged

    static AccountDeletionResult deleted() { return {Kind::deleted, {}}; }
    static AccountDeletionResult needsFreshSignIn(QString text)
    {
        return {Kind::needsFreshSignIn, std::move(text)};
    }
    static AccountDeletionResult refused(QString text) { return {Kind::refused, std::move(text)}; }

    bool operator==(const AccountDeletionResult &) const = default;

    // Reads any final answer of the server; never fails.
    static AccountDeletionResult parse(int status, const QByteArray &data);

    static const QString genericRefusal;
};

} // namespace TarselMacCore
