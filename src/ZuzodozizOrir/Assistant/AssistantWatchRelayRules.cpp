#include "ZuzodozizOrir/Assistant/AssistantWatchRelayRules.h"

#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"
#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QChar>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <unicode/uchar.h>

#include <cmath>

namespace ZuzodozizOrir::AssistantWatchRelayRules {

namespace {

enum class Allowed { none, tabAndLineFeed };

// Walks the text by scalar. A lone surrogate is no scalar at all (it cannot be written as UTF-8), so a
// text holding one never passes; controls and format characters are judged by ICU's general categories.
bool hasOnlyAllowedScalars(const QString &text, Allowed allowed)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar unit = text.at(i);
        char32_t scalar = unit.unicode();
        if (unit.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(unit, text.at(i + 1));
            ++i;
        } else if (unit.isSurrogate()) {
            return false;
        }
        if (allowed == Allowed::tabAndLineFeed && (scalar == U'\t' || scalar == U'\n'))
            continue;
        const int8_t category = u_charType(UChar32(scalar));
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR)
            return false;
    }
    return true;
}

} // namespace

bool isValidPairingGeneration(quint64 generation)
{
    return generation >= 1 && generation <= maximumPairingGeneration;
}

bool isOpaqueText(const QString &text, qsizetype maximumBytes)
{
    return !text.isEmpty() && UnicodeText::utf8Length(text) <= maximumBytes &&
           hasOnlyAllowedScalars(text, Allowed::none);
}

bool isDisplayText(const QString &text)
{
    return hasOnlyAllowedScalars(text, Allowed::tabAndLineFeed);
}

bool isEventID(const QString &text)
{
    return AssistantOpaqueID::isCanonical(text);
}

bool isAccountScopeIdentifier(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("account-v1-[a-f0-9]{64}")));
    return pattern.match(text).hasMatch();
}

bool areValidAccountFields(const std::optional<QString> &identifier, const std::optional<QUuid> &generation)
{
    if (identifier.has_value() != generation.has_value())
        return false;
    return !identifier || isAccountScopeIdentifier(*identifier);
}

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

quint64 readUnsigned(const nlohmann::json &value, quint64 maximum)
{
    const auto tooLarge = [] {
        return DecodingError::typeMismatch(u"a whole number that fits its field", u"a number out of range");
    };
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > maximum)
            throw tooLarge();
        return number;
    }
    if (value.is_number_integer())
        throw tooLarge(); // nlohmann keeps only negative integers as signed
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number)
            throw DecodingError::typeMismatch(u"a whole number", u"a fractional number");
        // Compared as doubles: 2^64 - 1 rounds up to 2^64, which is already out of range.
        if (number < 0 || number >= 18446744073709551616.0 || quint64(number) > maximum)
            throw tooLarge();
        return quint64(number);
    }
    // Not a number at all: the shared reader words the mismatch.
    return quint64(Json::readInteger(value));
}

} // namespace ZuzodozizOrir::AssistantWatchRelayRules
