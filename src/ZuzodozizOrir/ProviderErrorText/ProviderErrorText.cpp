/*
 * Recognises a provider's raw error text and turns it into one readable sentence. friendly() runs
 * cheap checks on the text, removes a leading "Error:", splits any head from the JSON body, and
 * looks in the body for a message and a status. Lack of credit takes precedence, then the
 * provider's own message, then a sentence chosen by status. Text that fails a check on the way
 * gives no value, which tells the caller that it is not a provider error.
 */
#include "ZuzodozizOrir/ProviderErrorText/ProviderErrorText.h"

#include "ZuzodozizOrir/Markdown/UserCharacters.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>

namespace ZuzodozizOrir::ProviderErrorText {

namespace {

namespace UnicodeText = ZuzodozizOrir::UnicodeText;

// Counted in graphemes, not in UTF-16 units; a text of exactly this length is still examined.
constexpr qsizetype maximumLength = 4000;

struct Head {
    std::optional<QString> label;
    std::optional<qint64> status;
};

// White space alone: the space separators and tab, no line breaks.
QString trimmedBlank(QStringView text)
{
    return UnicodeText::trimmed(text, UnicodeText::isHorizontalWhiteSpace);
}

// A whole text that is an optional sign and ASCII digits, within 100...599.
std::optional<qint64> httpStatus(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    // Catches both an empty text and a sign alone.
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text.at(j) < u'0' || text.at(j) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // The sign is part of the conversion: "+404" gives 404, while "-404" falls below the range. A
    // number too long for 64 bits clears ok.
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 100 || value > 599)
        return std::nullopt;
    return value;
}

// Reads what stands before the JSON body: either a status alone, or an optional label, "HTTP" and
// a status. "P (m1) HTTP 429:" gives the label "P (m1)" and 429. Any other head gives no value,
// which makes friendly() reject the whole text.
std::optional<Head> parseHead(QStringView rawHead)
{
    if (rawHead.endsWith(u':'))
        rawHead.chop(1);
    const QString head = trimmedBlank(rawHead);
    if (const auto status = httpStatus(head))
        return Head{std::nullopt, status};

    const qsizetype http = head.indexOf(u"HTTP ", 0, Qt::CaseInsensitive);
    if (http < 0)
        return std::nullopt;
    // Everything after "HTTP " must be the number, so "HTTP 429 Busy" is refused. The 5 is the
    // length of the searched text, space included.
    const auto status = httpStatus(trimmedBlank(QStringView(head).sliced(http + 5)));
    if (!status)
        return std::nullopt;
    const QString label = trimmedBlank(QStringView(head).first(http));
    return Head{label.isEmpty() ? std::nullopt : std::optional<QString>(label), status};
}

// "OpenRouter (anthropic/claude)" names the provider alone.
std::optional<QString> providerName(const std::optional<QString> &label)
{
    if (!label)
        return std::nullopt;
    const QStringList pieces = label->split(u'(', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QString name = trimmedBlank(pieces.first());
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QString statusCopy(std::optional<qint64> status)
{
    if (!status)
        return QStringLiteral("The provider reported a problem with this turn.");
    switch (*status) {
    case 401:
        return QStringLiteral("The provider rejected the credentials for this turn. Check the key in "
                              "Settings → Providers, then try again.");
    case 403:
        return QStringLiteral("The provider refused this turn for this account.");
    case 404:
        return QStringLiteral("The provider could not find the requested model. Pick a different model.");
    case 429:
        return QStringLiteral("The provider is rate-limiting this account. Try again shortly.");
    default:
        break;
    }
    // Statuses from 500 up share one sentence; the rest, such as 418, are named by number in the
    // sentence below.
    if (*status >= 500)
        return QStringLiteral("The provider had a server problem during this turn. Trying again may help.");
    return QStringLiteral("The provider reported a problem with this turn (HTTP ") +
           QString::number(*status) + u')' + u'.';
}

// Splits at every White_Space character and joins the pieces with single spaces.
QString clean(const QString &message)
{
    return UnicodeText::collapsed(message);
}

std::optional<QString> stringAt(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A JSON number with an integral value that fits a status; booleans and strings are not numbers.
std::optional<qint64> integralAt(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // This also holds for unsigned numbers, so those above the signed maximum are refused before
    // the conversion could change their value.
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return std::nullopt;
        return it->get<qint64>();
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // 429.0 counts as 429, while 429.5 is refused. The bound keeps the conversion within the
        // range of qint64 and below 2^53, where a double still holds each integer exactly.
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e15)
            return qint64(value);
    }
    return std::nullopt;
}

// The name appears twice when known; otherwise the sentence speaks of "The provider" and "your
// provider".
QString creditSentence(const std::optional<QString> &name)
{
    return name.value_or(QStringLiteral("The provider")) +
           QStringLiteral(" needs credit on your account to use this model. Add credit ") +
           (name ? QStringLiteral("with ") + *name : QStringLiteral("with your provider")) +
           QStringLiteral(", or pick a different model.");
}

// "error", then any spaces and a colon: the payload is what follows the colon.
QString withoutErrorPrefix(const QString &text)
{
    // Works on user-perceived characters, so the five positions compared are whole characters.
    // Case is ignored, and a text without the colon is returned unchanged.
    const UserCharacters characters(text);
    if (characters.size() < 5)
        return text;
    for (qsizetype i = 0; i < 5; ++i) {
        if (characters.at(i).size() != 1 || characters.at(i).at(0).toLower() != QLatin1Char("error"[i]))
            return text;
    }
    qsizetype next = 5;
    while (characters.is(next, u' '))
        ++next;
    if (!characters.is(next, u':'))
        return text;
    return trimmedBlank(characters.from(next + 1));
}

} // namespace

std::optional<QString> friendly(const QString &raw)
{
    QString text = UnicodeText::trimmed(raw); // white space and line breaks
    // A failure is a JSON object, perhaps after a head: text that does not end with one is no failure, and
    // is told so before its characters are counted (a long reply streaming in is asked at every patch).
    if (text.isEmpty() || !text.endsWith(u'}') || !text.contains(u'{') ||
        UnicodeText::graphemeCountExceeds(text, maximumLength))
        return std::nullopt;

    text = withoutErrorPrefix(text);

    Head head;
    QStringView body = text;
    // A brace at 0 means there is no head, so label and status stay unset and the whole text is
    // the body.
    if (const qsizetype brace = text.indexOf(u'{'); brace > 0) {
        const auto parsed = parseHead(trimmedBlank(QStringView(text).first(brace)));
        if (!parsed)
            return std::nullopt;
        head = *parsed;
        body = QStringView(text).sliced(brace);
    }

    if (!body.startsWith(u'{') || !body.endsWith(u'}'))
        return std::nullopt;
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // check turns into no result.
    const nlohmann::json json = nlohmann::json::parse(body.toUtf8().toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;

    // One known key at the top level is enough. It keeps ordinary replies that happen to be JSON,
    // such as {"a":1}, from being taken for errors.
    static const char *const recognised[] = {"error", "detail", "message", "title", "status", "type"};
    if (std::none_of(std::begin(recognised), std::end(recognised),
                     [&](const char *key) { return json.contains(key); }))
        return std::nullopt;
    // Stands in when "error" is missing or not an object, so the lookups below simply find
    // nothing. It is static because error is a reference and needs an object that outlives this
    // statement.
    static const nlohmann::json noObject = nlohmann::json::object();
    const auto errorIt = json.find("error");
    const nlohmann::json &error = errorIt != json.end() && errorIt->is_object() ? *errorIt : noObject;

    // The outer object goes before the nested one, and detail before message. The search stops at
    // the first string, even an empty one.
    std::optional<QString> found = stringAt(json, "detail");
    if (!found)
        found = stringAt(json, "message");
    if (!found)
        found = stringAt(error, "detail");
    if (!found)
        found = stringAt(error, "message");
    const QString message = clean(found.value_or(QString()));

    // The status in the head wins over those in the body. With {"error":{"code":429}} and no head,
    // the last lookup supplies 429; a code that is text is ignored.
    std::optional<qint64> status = head.status;
    if (!status)
        status = integralAt(json, "status");
    if (!status)
        status = integralAt(error, "status");
    if (!status)
        status = integralAt(error, "code");

    const std::optional<QString> name = providerName(head.label);

    // Lowered for the search only; the message itself is returned in its own case.
    const QString lowered = message.toLower();
    // Checked before the message is returned, so a 402 gives the credit sentence even when the
    // provider sent its own words.
    if (status == 402 || lowered.contains(QLatin1String("more credits")) ||
        lowered.contains(QLatin1String("insufficient credit")))
        return creditSentence(name);
    if (!message.isEmpty())
        return message;
    return statusCopy(status);
}

} // namespace ZuzodozizOrir::ProviderErrorText
