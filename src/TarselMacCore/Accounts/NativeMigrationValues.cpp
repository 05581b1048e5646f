/*
 * Turns JSON into typed values and refuses whatever does not fit. The small readers answer none or
 * false for a bad value; need() and object() turn that into a malformedPayload error, and
 * decodePayload() chains them over the whole decrypted text, so it either returns a complete
 * payload or throws. The readers outside the unnamed namespace leave the choice of error to their
 * caller, which lets the importer use them for its settings and receipt files with errors of its
 * own.
 */
#include "TarselMacCore/Accounts/NativeMigrationValues.h"

#include "TarselMacCore/Accounts/NativeMigrationArchiveError.h"
#include "TarselMacCore/Accounts/NativeMigrationFormat.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"
#include "ZuzodozizOrir/Time/Rfc3339.h"

#include <cmath>

namespace TarselMacCore::NativeMigrationValues {

namespace UnicodeText = ZuzodozizOrir::UnicodeText;

namespace {

[[noreturn]] void malformed()
{
    throw NativeMigrationArchiveError(NativeMigrationArchiveError::Kind::malformedPayload);
}

// Only a missing value is malformed: an optional that holds false or an empty string passes.
template <typename T> T need(const std::optional<T> &value)
{
    if (!value)
        malformed();
    return *value;
}

std::optional<QString> string(const nlohmann::json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get<std::string>());
}

// Returns the reference it was given, so the caller's JSON must outlive the result; in
// decodePayload() that is parsed.
const nlohmann::json &object(const nlohmann::json &value, const std::set<std::string> &keys)
{
    if (!value.is_object() || !hasExactlyKeys(value, keys))
        malformed();
    return value;
}

QString lowerHex64(const nlohmann::json &value)
{
    const QString text = need(string(value));
    if (!isLowerHex64(text))
        malformed();
    return text;
}

// A present credential: a non-empty string of at most `maximumLength` user-perceived characters.
std::optional<QString> optionalNonemptyText(const nlohmann::json &credentials, const char *key,
                                            qsizetype maximumLength)
{
    // Only an absent key means that there is no such credential. A key holding null, a number or
    // an empty string is malformed.
    const auto found = credentials.find(key);
    if (found == credentials.end())
        return std::nullopt;
    const QString text = need(string(*found));
    if (text.isEmpty() || UnicodeText::graphemeCount(text) > maximumLength)
        malformed();
    return text;
}

NativeMigrationCredentials decodeCredentials(const nlohmann::json &value)
{
    // Any subset of these keys is allowed, even an empty object, so hasExactlyKeys() does not fit
    // here and only unknown keys are refused.
    static const std::set<std::string> allowed = {"composioApiKey", "composioBrokerToken",
                                                  "composioInstallationId"};
    if (!value.is_object())
        malformed();
    for (const auto &item : value.items()) {
        if (!allowed.contains(item.key()))
            malformed();
    }
    NativeMigrationCredentials credentials;
    credentials.composioAPIKey = optionalNonemptyText(value, "composioApiKey", 4096);
    credentials.composioBrokerToken = optionalNonemptyText(value, "composioBrokerToken", 64);
    // The limit of 64 above is only an upper bound; this check demands exactly 64 digits.
    if (credentials.composioBrokerToken && !isLowerHex64(*credentials.composioBrokerToken))
        malformed();
    credentials.composioInstallationID = optionalNonemptyText(value, "composioInstallationId", 128);
    if (credentials.composioInstallationID && UnicodeText::isBlank(*credentials.composioInstallationID))
        malformed();
    // The broker token is useless without the installation it was issued for, and the reverse.
    if (bool(credentials.composioBrokerToken) != bool(credentials.composioInstallationID))
        malformed();
    return credentials;
}

} // namespace

bool hasExactlyKeys(const nlohmann::json &object, const std::set<std::string> &keys)
{
    // Keys in a JSON object are unique, so equal counts and no foreign key prove the sets equal.
    // With a and b against a and c, the counts match but b fails.
    if (!object.is_object() || object.size() != keys.size())
        return false;
    for (const auto &item : object.items()) {
        if (!keys.contains(item.key()))
            return false;
    }
    return true;
}

std::optional<qint64> integer(const nlohmann::json &value)
{
    if (value.is_number_integer()) {
        // Above the signed maximum the conversion below would change the value, so
        // 9223372036854775808 gives none.
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.get<qint64>();
    }
    if (!value.is_number_float())
        return std::nullopt;
    const double number = value.get<double>();
    // Whole numbers written as floats are accepted: 1.0 gives 1, 1.5 gives none. The bound lies
    // just under 2^63, about 9.223e18, so the cast below cannot overflow.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) >= 9.2e18)
        return std::nullopt;
    return qint64(number);
}

std::optional<bool> boolean(const nlohmann::json &value)
{
    if (!value.is_boolean())
        return std::nullopt;
    return value.get<bool>();
}

std::optional<QUuid> canonicalLowerUuid(const nlohmann::json &value)
{
    const std::optional<QString> text = string(value);
    if (!text || text->size() != 36)
        return std::nullopt;
    const QUuid uuid(*text);
    // QUuid prints lower case, so upper-case input differs from its own round trip and is refused.
    // Text that cannot be parsed becomes the null UUID, whose zeros differ from it too. The length
    // of 36 already excludes braces.
    if (uuid.toString(QUuid::WithoutBraces) != *text)
        return std::nullopt;
    return uuid;
}

bool isLowerHex64(const QString &text)
{
    // Needed before all_of, which would accept an empty or shorter text.
    if (text.size() != 64)
        return false;
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// A payload naming a version other than expectedVersion is refused. Members are read with at()
// only after object() has required their exact key set, so a missing key ends as malformedPayload
// and not as a JSON library exception.
NativeMigrationPayload decodePayload(const QByteArray &plaintext, int expectedVersion)
{
    const std::optional<nlohmann::json> parsed = ZuzodozizOrir::Json::parse(plaintext);
    if (!parsed || !parsed->is_object())
        malformed();
    const nlohmann::json &json = object(
        *parsed, {"format", "version", "exportId", "exportedAt", "source", "preferences", "credentials"});

    if (need(string(json.at("format"))) != QLatin1String(NativeMigrationFormat::payloadFormat))
        malformed();
    NativeMigrationPayload payload;
    if (need(integer(json.at("version"))) != expectedVersion)
        malformed();
    payload.version = expectedVersion;
    payload.exportID = need(canonicalLowerUuid(json.at("exportId")));
    // An internet date-time with fractional seconds: "2025-01-31T09:15:27.123Z".
    const QString exportedAt = need(string(json.at("exportedAt")));
    // The date and time up to the seconds fill indexes 0 to 18, so a dot at index 19 shows that a
    // fraction follows. The minimum of 21 is those 19 characters, the dot and one more, and it
    // keeps at(19) in range.
    if (exportedAt.size() < 21 || exportedAt.at(19) != u'.')
        malformed();
    payload.exportedAt = need(ZuzodozizOrir::Rfc3339::parse(exportedAt));

    const nlohmann::json &source =
        object(json.at("source"),
               {"appVersion", "dataRootFingerprint", "userDataRootFingerprint", "computerPairingPresent"});
    payload.source.appVersion = need(string(source.at("appVersion")));
    if (UnicodeText::graphemeCount(payload.source.appVersion) > 64)
        malformed();
    payload.source.dataRootFingerprint = lowerHex64(source.at("dataRootFingerprint"));
    payload.source.userDataRootFingerprint = lowerHex64(source.at("userDataRootFingerprint"));
    payload.source.computerPairingPresent = need(boolean(source.at("computerPairingPresent")));

    const nlohmann::json &preferences = object(json.at("preferences"), {"companionEnabled", "keepAwake"});
    payload.preferences.companionEnabled = need(boolean(preferences.at("companionEnabled")));
    payload.preferences.keepAwake = need(boolean(preferences.at("keepAwake")));

    // Every failure up to here leaves by exception, so the caller never sees a partly filled
    // payload.
    payload.credentials = decodeCredentials(json.at("credentials"));
    return payload;
}

} // namespace TarselMacCore::NativeMigrationValues
