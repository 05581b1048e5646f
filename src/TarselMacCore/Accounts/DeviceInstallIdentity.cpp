/*
 * Gives this installation a lasting identifier by reading it from the keychain store or, when
 * there is none, creating and adding one. In current, readStored ends in a valid identifier,
 * nothing or an exception, and only nothing leads to creation. Reading and adding are separate
 * steps, so a duplicate reported by the add sends current back to the store for the identifier
 * that got there first.
 */
#include "TarselMacCore/Accounts/DeviceInstallIdentity.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>

namespace TarselMacCore::DeviceInstallIdentity {

namespace {

namespace Status = Platform::KeychainStatus;
using Kind = DeviceInstallIdentityError::Kind;

// The canonical 36-character form, either letter case; no braces, no other spelling.
std::optional<QString> canonical(const QString &text)
{
    // The anchored pattern has to match the whole text, so a UUID followed by a newline or buried
    // in a longer text is refused.
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    if (!uuid.match(text).hasMatch())
        return std::nullopt;
    return text.toLower();
}

// The stored identifier, or nothing when there is none yet.
QCoro::Task<std::optional<QString>> readStored(std::shared_ptr<DeviceInstallIdentityStore> store)
{
    auto reading = store->read(item());
    const Platform::KeychainReadResult result = co_await std::move(reading);
    if (result.status == Status::itemNotFound)
        co_return std::nullopt;
    if (result.status != Status::success)
        throw DeviceInstallIdentityError(Kind::readFailed, result.status);
    // Success without data is not the same as itemNotFound: returning nothing here would make
    // current try to create a new identifier.
    if (!result.data)
        throw DeviceInstallIdentityError(Kind::invalidIdentifier);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError() can only be asked after
    // it.
    const QString text = utf8(*result.data);
    if (utf8.hasError())
        throw DeviceInstallIdentityError(Kind::invalidIdentifier);
    const auto identifier = canonical(text);
    if (!identifier)
        throw DeviceInstallIdentityError(Kind::invalidIdentifier);
    co_return identifier;
}

} // namespace

Platform::KeychainItem item()
{
    return {QStringLiteral("com.tarsel.TarselMac.account-device.v1"), QStringLiteral("install-id")};
}

QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QCoro::Task<QString> current(std::shared_ptr<DeviceInstallIdentityStore> store,
                             std::function<QString()> makeIdentifier)
{
    auto firstRead = readStored(store);
    if (auto stored = co_await std::move(firstRead))
        co_return *stored;

    // The generator can come from the caller, so its text passes the same check as a stored one.
    // An invalid text must not be stored, since later reads would then fail on it.
    const auto fresh = canonical(makeIdentifier().toLower());
    if (!fresh)
        throw DeviceInstallIdentityError(Kind::invalidIdentifier);
    auto adding = store->add(item(), fresh->toUtf8());
    const int status = co_await std::move(adding);
    if (status == Status::success)
        co_return *fresh;
    if (status != Status::duplicateItem)
        throw DeviceInstallIdentityError(Kind::addFailed, status);

    // Another creator was first: its identifier is the one.
    auto secondRead = readStored(store);
    if (auto winner = co_await std::move(secondRead))
        co_return *winner;
    // Reached when the add met a duplicate but the second read found nothing, for instance because
    // the entry was removed in between. There is no further attempt.
    throw DeviceInstallIdentityError(Kind::addFailed, Status::duplicateItem);
}

} // namespace TarselMacCore::DeviceInstallIdentity
