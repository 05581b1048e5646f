/*
 * Makes and checks the 22-character ids of conversations and events. The different sources (random
 * bytes, a derivation from the recovery key, outside text, JSON) all pass through make(), which
 * refuses text that is not canonical and records whether the id is trusted. Only the random and
 * the derived path ask for trust here.
 */
#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"
#include "ZuzodozizOrir/Assistant/AssistantFormat.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <QByteArray>

namespace ZuzodozizOrir {

namespace {

using Kind = AssistantCiphertextError::Kind;

} // namespace

bool AssistantOpaqueID::isCanonical(const QString &text)
{
    if (text.size() != qsizetype(AssistantFormat::opaqueIDTextBytes))
        return false;
    const std::optional<QByteArray> bytes = AssistantBase64URL::decode(text);
    // 22 characters carry 132 bits, four more than 16 bytes need. Refusing text whose spare bits
    // are set is left to decode().
    return bytes && bytes->size() == qsizetype(AssistantFormat::opaqueIDBytes);
}

std::optional<AssistantOpaqueID> AssistantOpaqueID::make(const QString &text, bool trusted)
{
    if (!isCanonical(text))
        return std::nullopt;
    AssistantOpaqueID id;
    id.m_rawValue = text;
    id.m_trusted = trusted;
    return id;
}

std::optional<AssistantOpaqueID> AssistantOpaqueID::untrusted(const QString &text)
{
    return make(text, false);
}

AssistantOpaqueID AssistantOpaqueID::generate()
{
    const QByteArray bytes = assistantSecureRandomBytes(qsizetype(AssistantFormat::opaqueIDBytes));
    std::optional<AssistantOpaqueID> id = make(AssistantBase64URL::encode(bytes), true);
    if (!id)
        throw AssistantCiphertextError(Kind::randomGenerationFailed);
    return std::move(*id);
}

AssistantOpaqueID AssistantOpaqueID::defaultConversation(const AssistantRecoveryKey &key,
                                                         const QString &accountScope)
{
    // Trimming comes before both the length check and the hash, so " a " and "a" give the same id.
    // Case is kept, so "A" gives another.
    const QByteArray scope = accountScope.trimmed().toUtf8();
    if (scope.isEmpty() || scope.size() > qsizetype(AssistantFormat::defaultThreadScopeMaximumBytes))
        throw AssistantCiphertextError(Kind::invalidOpaqueID);
    QByteArray saltInput = assistantFormatBytes(AssistantFormat::defaultThreadScopeLabel).toByteArray();
    // The zero byte marks where the label ends and the scope begins.
    saltInput.append('\0');
    saltInput.append(scope);
    const QByteArray salt = AssistantCrypto::sha256(saltInput);
    // The scope enters through the salt and the key as input keying material. Changing the labels,
    // the separator or the trimming would change the id for existing accounts.
    const SecretBytes derived = AssistantCrypto::hkdfSha256(
        key.material().view(), salt, assistantFormatBytes(AssistantFormat::defaultThreadIDLabel),
        AssistantFormat::opaqueIDBytes);
    // Some bytes were asked for, so an empty result can only mean that the derivation failed.
    if (derived.isEmpty())
        throw AssistantCiphertextError(Kind::encryptionFailed);
    std::optional<AssistantOpaqueID> id = make(AssistantBase64URL::encode(derived.view()), true);
    if (!id)
        throw AssistantCiphertextError(Kind::randomGenerationFailed);
    return std::move(*id);
}

AssistantOpaqueID AssistantOpaqueID::fromJson(const nlohmann::json &json)
{
    std::optional<AssistantOpaqueID> id = untrusted(Json::readString(json));
    if (!id)
        throw DecodingError::dataCorrupted(QStringLiteral("Invalid opaque assistant identifier"));
    return std::move(*id);
}

// Only the text is written, so a trusted id that is read back through fromJson() is untrusted.
nlohmann::json AssistantOpaqueID::toJson() const
{
    return Json::write(m_rawValue);
}

} // namespace ZuzodozizOrir
