/*
 * Decides whether the step offering a Google Drive connection appears and whether it may be put
 * off. Two optional server flags become a drive state, and the list-accounts reply becomes a
 * sign-in method; `decide` combines both with the skip flag that the store keeps per account.
 * Missing or unreadable input turns into an unknown value instead of an error.
 */
#include "ZuzodozizOrir/Drive/DriveConnectStep.h"

#include <nlohmann/json.hpp>

namespace ZuzodozizOrir {

DriveStepState driveStepStateFrom(std::optional<bool> available, std::optional<bool> connected)
{
    // Both flags must be present: even connected = true reads as unknown while available is
    // absent.
    if (!available || !connected)
        return DriveStepState::unknown;
    // Tested before availability, so available = false with connected = true still gives
    // connected.
    if (*connected)
        return DriveStepState::connected;
    return *available ? DriveStepState::notConnected : DriveStepState::unavailable;
}

DriveStepSkipStore::DriveStepSkipStore(std::shared_ptr<DriveStepSkipDefaults> defaults)
    : m_defaults(std::move(defaults))
{
}

QString DriveStepSkipStore::key(const QString &accountID)
{
    return QStringLiteral("tarsel.driveStepSkipped.") + accountID;
}

bool DriveStepSkipStore::isSkipped(const QString &accountID) const
{
    if (accountID.isEmpty())
        return false;
    // An account with no stored value counts as not skipped.
    return m_defaults->boolValue(key(accountID)).value_or(false);
}

void DriveStepSkipStore::rememberSkip(const QString &accountID)
{
    if (!accountID.isEmpty())
        m_defaults->setBool(key(accountID), true);
}

void DriveStepSkipStore::clear(const QString &accountID)
{
    m_defaults->remove(key(accountID));
}

namespace DriveConnectStep {

DriveSignInMethod signInMethodFromListAccounts(QByteArrayView body)
{
    // The last argument turns exceptions off: malformed JSON comes back as a discarded value,
    // which is not an array and so ends as unknown below.
    const nlohmann::json json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_array())
        return DriveSignInMethod::unknown;
    QList<QString> providers;
    for (const nlohmann::json &element : json) {
        if (!element.is_object())
            return DriveSignInMethod::unknown;
        const auto provider = element.find("providerId");
        // One bad element discards the whole reply, even after a valid "google", so a partly
        // understood list never picks a method.
        if (provider == element.end() || !provider->is_string())
            return DriveSignInMethod::unknown;
        providers.append(QString::fromStdString(provider->get<std::string>()));
    }
    // An empty array arrives here with no providers and reads as email, not unknown.
    return driveSignInMethodFrom(providers);
}

DriveStepDecision decide(DriveSignInMethod method, DriveStepState drive, bool skipped)
{
    using Reason = DriveStepDecision::Reason;
    switch (drive) {
    case DriveStepState::connected:
        return DriveStepDecision::hidden(Reason::connected);
    case DriveStepState::unavailable:
        return DriveStepDecision::hidden(Reason::unavailable);
    case DriveStepState::unknown:
        return DriveStepDecision::hidden(Reason::unknown);
    case DriveStepState::notConnected:
        break;
    }
    // Must come before the skip flag is looked at: a skip remembered for this account would
    // otherwise hide a step that an Apple sign-in cannot put off.
    if (method == DriveSignInMethod::apple)
        return DriveStepDecision::show(false);
    return skipped ? DriveStepDecision::hidden(Reason::skipped) : DriveStepDecision::show(true);
}

Copy copy(bool skippable)
{
    return {QStringLiteral("Connect Google Drive"),
            skippable
                ? QStringLiteral("Tarsel keeps your chats, memory and keys in your own Google Drive. Connect "
                                 "it now, or later in Settings.")
                : QStringLiteral("You signed in with Apple, which has no Drive of its own. Connect a Google "
                                 "Drive to use your bots. Tarsel keeps your chats, memory and keys there."),
            QStringLiteral("Until Drive is connected, your chats stay on the Tarsel server.")};
}

} // namespace DriveConnectStep

} // namespace ZuzodozizOrir
