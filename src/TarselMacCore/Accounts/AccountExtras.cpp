/*
 * Reads Telegram channel status and account deletion answers, and checks what the user types
 * before either is requested. TelegramStatus decodes strictly and then words itself for the
 * settings, as a status line and, while a link is outstanding, an instruction. The token and
 * confirmation checks are pure functions that only judge the text, without changing it. Deletion
 * answers do not throw on a bad body but fall back to a refusal with a fixed text.
 */
#include "TarselMacCore/Accounts/AccountExtras.h"

#include "TarselMacCore/Accounts/ReplyObject.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <algorithm>

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;
namespace UnicodeText = ZuzodozizOrir::UnicodeText;

TelegramStatus TelegramStatus::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    TelegramStatus status;
    status.connected = required<bool>(json, "connected");
    status.botUsername = optional<QString>(json, "botUsername");
    status.linked = optional<bool>(json, "linked");
    status.linkCode = optional<QString>(json, "linkCode");
    return status;
}

// A missing "linked" is treated as not linked, both here and in linkInstruction(), so the line
// asks the user to link.
QString TelegramStatus::line() const
{
    if (!connected)
        return QStringLiteral("Not connected");
    const QString bot = botUsername ? u'@' + *botUsername : QStringLiteral("your bot");
    if (linked.value_or(false))
        return QStringLiteral("Connected to ") + bot + QStringLiteral(" and linked to your Telegram account");
    return QStringLiteral("Connected to ") + bot +
           QStringLiteral(". Link your Telegram account to start chatting.");
}

std::optional<QString> TelegramStatus::linkInstruction() const
{
    // Both the code and the bot's name are needed, because the sentence quotes them: code "K7" and
    // bot "my_bot" give "Send /start K7 to @my_bot within 15 minutes to link your account."
    if (!connected || linked.value_or(false) || !linkCode || !botUsername)
        return std::nullopt;
    return QStringLiteral("Send /start ") + *linkCode + QStringLiteral(" to @") + *botUsername +
           QStringLiteral(" within 15 minutes to link your account.");
}

namespace {

// isDigit() covers decimal digits only; the two further categories add letter-like numerals such
// as "Ⅷ" and others such as "½".
bool isNumeric(char32_t scalar)
{
    return QChar::isDigit(scalar) || QChar::category(scalar) == QChar::Number_Letter ||
           QChar::category(scalar) == QChar::Number_Other;
}

bool isTokenSecretCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'-';
}

// Every user-perceived character of the text begins with a numeric scalar.
bool isNumericCharacters(const QString &text)
{
    const QList<qsizetype> boundaries = UnicodeText::graphemeBoundaries(text);
    // Neighbouring boundaries enclose one character, so the loop stops one short of the last. Text
    // without any characters passes, which is harmless here since the caller has already required
    // at least five.
    for (qsizetype i = 0; i + 1 < boundaries.size(); ++i) {
        const QString character = text.mid(boundaries[i], boundaries[i + 1] - boundaries[i]);
        const QList<uint> scalars = character.toUcs4();
        if (scalars.isEmpty() || !isNumeric(scalars.first()))
            return false;
    }
    return true;
}

bool isSpaceOrTab(char32_t scalar)
{
    return scalar == U' ' || scalar == U'\t';
}

} // namespace

namespace TelegramRules {

// "::12345:" followed by 30 letters passes: the leading colons are dropped, the next colon splits
// off "12345" with its five digits, and the rest is long enough. A further colon would land in the
// secret and fail its character test.
bool looksLikeBotToken(const QString &text)
{
    QString token = UnicodeText::trimmed(text);
    // Colons at the very start are not a separator.
    qsizetype start = 0;
    while (start < token.size() && token.at(start) == u':')
        ++start;
    token = token.mid(start);
    const qsizetype colon = token.indexOf(u':');
    if (colon <= 0)
        return false;
    const QString number = token.left(colon);
    const QString secret = token.mid(colon + 1);
    const qsizetype digits = UnicodeText::graphemeCount(number);
    if (digits < 5 || digits > 12 || !isNumericCharacters(number))
        return false;
    // ASCII only, so each unit is one character.
    return secret.size() >= 30 && std::all_of(secret.cbegin(), secret.cend(), isTokenSecretCharacter);
}

} // namespace TelegramRules

namespace AccountDeletionRules {

// Only the typed text is trimmed; the account's address is compared as it is, apart from letter
// case. An empty address is handled like a missing one.
bool confirms(const QString &typed, const std::optional<QString> &email)
{
    if (email && !email->isEmpty())
        return UnicodeText::trimmed(typed).toLower() == email->toLower();
    return !UnicodeText::isBlank(typed, isSpaceOrTab);
}

} // namespace AccountDeletionRules

const QString AccountDeletionResult::genericRefusal =
    QStringLiteral("Tarsel couldn’t delete the account. Nothing was changed.");

// Success needs both a 2xx status and a true "ok"; a 200 without it is refused. Only a 403 whose
// "code" is the string "SESSION_NOT_FRESH" asks for a new sign-in, and any other 403 is an
// ordinary refusal.
AccountDeletionResult AccountDeletionResult::parse(int status, const QByteArray &data)
{
    const std::optional<nlohmann::json> reply = ReplyObject::parse(data);
    const QString message = ReplyObject::errorText(reply).value_or(genericRefusal);
    if (status >= 200 && status <= 299)
        return reply && ReplyObject::isTrue(*reply, "ok") ? deleted() : refused(message);
    if (status == 403 && reply) {
        const auto code = reply->find("code");
        // The type is tested first because get<std::string>() throws on a value that is not a
        // string, and parse() must not fail on an odd body.
        if (code != reply->end() && code->is_string() && code->get<std::string>() == "SESSION_NOT_FRESH")
            return needsFreshSignIn(message);
    }
    return refused(message);
}

} // namespace TarselMacCore
