#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"

#include "ZuzodozizOrir/Encoding/Base64.h"
#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <QByteArray>

#include <algorithm>
#include <optional>

namespace ZuzodozizOrir {

namespace {

constexpr qsizetype textLength = 22;
constexpr qsizetype byteLength = 16;

bool isBase64UrlCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' ||
           u == u'_';
}

} // namespace

bool AssistantOpaqueID::isCanonical(QStringView text)
{
    if (text.size() != textLength || !std::all_of(text.begin(), text.end(), isBase64UrlCharacter))
        return false;
    QString standard = text.toString();
    standard.replace(u'-', u'+').replace(u'_', u'/');
    while (standard.size() % 4 != 0)
        standard += u'=';
    const std::optional<QByteArray> bytes = Base64::decode(QStringView(standard));
    if (!bytes || bytes->size() != byteLength)
        return false;
    // Re-encoding refuses texts whose spare bits are not zero.
    return QString::fromLatin1(
               bytes->toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) == text;
}

AssistantOpaqueID AssistantOpaqueID::fromJson(const nlohmann::json &json)
{
    QString text = Json::readString(json);
    if (!isCanonical(text))
        throw DecodingError::dataCorrupted(QStringLiteral("Not an opaque identifier."));
    return {std::move(text)};
}

nlohmann::json AssistantOpaqueID::toJson() const
{
    return Json::write(rawValue);
}

} // namespace ZuzodozizOrir
