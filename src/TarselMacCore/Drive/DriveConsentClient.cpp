// The Drive connection for the assistant backup: status, Google's consent, its completion from the
// browser's return address, cancel and disconnect; and how the account signed in.
#include "TarselMacCore/Drive/DriveConsentClient.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

// Kept in lower case, because acceptableConsent compares it case-sensitively with the host as the
// server wrote it.
const QString DriveConsentClient::googleAuthorizationHost = QStringLiteral("accounts.google.com");

namespace {

// The form required of both a consent's state and a callback's ticket. The pattern is anchored at
// both ends, so 42 or 44 characters fail, and so does a trailing newline.
bool isToken43(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{43}")));
    return pattern.match(text).hasMatch();
}

// The authority of "scheme://authority/..." exactly as written (QUrl would lower-case the host).
std::optional<QString> rawAuthority(const QString &text, const QString &schemeAndSlashes)
{
    if (!text.startsWith(schemeAndSlashes))
        return std::nullopt;
    const qsizetype start = schemeAndSlashes.size();
    qsizetype end = start;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    return text.mid(start, end - start);
}

// The host of an authority without user information (refused) or port.
std::optional<QString> hostWithoutPort(const QString &authority)
{
    // Must come before the cut at the colon: "accounts.google.com:x@other" would otherwise yield
    // accounts.google.com, while a browser would go to "other".
    if (authority.contains(u'@'))
        return std::nullopt;
    const qsizetype colon = authority.indexOf(u':');
    return colon < 0 ? authority : authority.left(colon);
}

// Decides whether a consent reply may be passed on to be opened in a browser. The written text is
// used for the scheme and host, where spelling counts, and the parsed URL for the path, user
// information and query.
bool acceptableConsent(const NativeVisibleDriveConsent &consent)
{
    const QString &text = consent.authorizationUrl;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    // Scheme and host are judged as written, case-sensitively.
    const std::optional<QString> authority = rawAuthority(text, QStringLiteral("https://"));
    if (!authority)
        return false;
    const std::optional<QString> host = hostWithoutPort(*authority);
    if (!host || *host != DriveConsentClient::googleAuthorizationHost)
        return false;
    // The whole path has to match, so a trailing slash or a longer path is refused.
    if (url.path(QUrl::FullyEncoded) != u"/o/oauth2/v2/auth")
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || !url.userInfo().isEmpty())
        return false;
    // Checked before the search below, so that an empty state cannot be matched by an empty
    // "state=" item.
    if (!isToken43(consent.state))
        return false;
    if (!url.hasQuery())
        return false;
    // Ties the two fields of the reply together: the state kept for a later cancel has to be one
    // that the address carries. Names and values are compared after percent-decoding, and the
    // item's position does not matter.
    for (const auto &[name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (name == u"state" && value == consent.state)
            return true;
    }
    return false;
}

} // namespace

// The ticket of "tarsel-native://drive/finish?ticket=...", or no value.
std::optional<QString> nativeVisibleDriveCallbackTicket(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    // Judged on the text as written, so "Drive" with a capital, or "drive" followed by a port, is
    // refused.
    const std::optional<QString> authority = rawAuthority(text, QStringLiteral("tarsel-native://"));
    if (!authority || *authority != u"drive")
        return std::nullopt;
    if (url.path(QUrl::FullyEncoded) != u"/finish" || url.hasFragment() || !url.userInfo().isEmpty())
        return std::nullopt;
    if (!url.hasQuery())
        return std::nullopt;
    // Empty parts are kept so that a stray separator counts: "ticket=a&" splits into two items and
    // is refused, just like a second parameter.
    const QStringList items = url.query(QUrl::FullyEncoded).split(u'&', Qt::KeepEmptyParts);
    if (items.size() != 1)
        return std::nullopt;
    // Only the first "=" separates name from value, so "ticket=a=b" has the value "a=b".
    const qsizetype equals = items.first().indexOf(u'=');
    // An item written without "=" has no value.
    if (equals < 0 || QUrl::fromPercentEncoding(items.first().left(equals).toUtf8()) != u"ticket")
        return std::nullopt;
    // The value is decoded but not judged: "ticket=" gives an empty string, not an absent one.
    // completeNativeVisibleDriveConsentIn checks its form before anything is sent.
    return QUrl::fromPercentEncoding(items.first().mid(equals + 1).toUtf8());
}

namespace {

// The server's reply to a cancel. Both fields are read as required, but only cancelled decides
// whether the call succeeds.
struct Cancellation {
    bool cancelled = false;
    QString priorGrant;

    static Cancellation fromJson(const nlohmann::json &json)
    {
        expectObject(json);
        return {required<bool>(json, "cancelled"), required<QString>(json, "priorGrant")};
    }
};

// The server's reply to a disconnect. disconnectNativeVisibleDriveIn judges all three fields, not
// just the flag.
struct Disconnection {
    bool disconnected = false;
    QString remoteRevocation;
    QString backups;

    static Disconnection fromJson(const nlohmann::json &json)
    {
        expectObject(json);
        return {required<bool>(json, "disconnected"), required<QString>(json, "remoteRevocation"),
                required<QString>(json, "backups")};
    }
};

// Reduces the linked accounts to their provider ids, which is all that driveSignInMethodFrom
// needs.
QList<QString> readLinkedProviders(const nlohmann::json &json)
{
    return readListWith(json, [](const nlohmann::json &linked) {
        expectObject(linked);
        return required<QString>(linked, "providerId");
    });
}

// Takes the one field needed here out of the configuration reply. It is read as optional, so a
// server that publishes no gate gives an ordinary answer, not a failure.
std::optional<StorageGate> readStorageGate(const nlohmann::json &json)
{
    expectObject(json);
    return optional<StorageGate>(json, "storageGate");
}

} // namespace

// Hands a copy of m_core to a static coroutine, which therefore keeps no pointer to this client
// and does not need it to outlive the request. The other requests below are built the same way; a
// new one that used members after a co_await would lose this.
QCoro::Task<DriveSignInMethod> DriveConsentClient::linkedSignInMethod() const
{
    return linkedSignInMethodIn(m_core);
}

QCoro::Task<DriveSignInMethod> DriveConsentClient::linkedSignInMethodIn(TransportCore self)
{
    // Whatever goes wrong, the step can still offer every way to connect: nothing is thrown or logged.
    try {
        auto sending = self.send<QList<QString>>(
            self.request("GET", QStringLiteral("/api/auth/list-accounts")), readLinkedProviders);
        const QList<QString> providers = co_await std::move(sending);
        co_return driveSignInMethodFrom(providers);
    } catch (const std::exception &) {
        co_return DriveSignInMethod::unknown;
    }
}

QCoro::Task<NativeVisibleDriveStatus> DriveConsentClient::nativeVisibleDriveStatus() const
{
    return nativeVisibleDriveStatusIn(m_core);
}

QCoro::Task<NativeVisibleDriveStatus> DriveConsentClient::nativeVisibleDriveStatusIn(TransportCore self)
{
    auto sending = self.send<NativeVisibleDriveStatus>(
        self.request("GET", QStringLiteral("/api/workspace/drive-visible/status")));
    co_return co_await std::move(sending);
}

QCoro::Task<std::optional<StorageGate>> DriveConsentClient::storageGate() const
{
    return storageGateIn(m_core);
}

QCoro::Task<std::optional<StorageGate>> DriveConsentClient::storageGateIn(TransportCore self)
{
    auto sending = self.send<std::optional<StorageGate>>(self.request("GET", QStringLiteral("/api/config")),
                                                         readStorageGate);
    co_return co_await std::move(sending);
}

QCoro::Task<NativeVisibleDriveConsent> DriveConsentClient::beginNativeVisibleDriveConsent() const
{
    return beginNativeVisibleDriveConsentIn(m_core);
}

QCoro::Task<NativeVisibleDriveConsent>
DriveConsentClient::beginNativeVisibleDriveConsentIn(TransportCore self)
{
    auto sending = self.send<NativeVisibleDriveConsent>(self.request(
        "POST", QStringLiteral("/api/workspace/drive-visible/consent/native"), {}, nlohmann::json::object()));
    const NativeVisibleDriveConsent consent = co_await std::move(sending);
    // A refused consent throws before any caller sees the address. NativeDriveConsentFlow then
    // ends with its startFailed sentence and opens no browser.
    if (!acceptableConsent(consent))
        throw TarselTransportError::unreadable();
    co_return consent;
}

QCoro::Task<NativeVisibleDriveHandoff>
DriveConsentClient::completeNativeVisibleDriveConsent(QString ticket) const
{
    return completeNativeVisibleDriveConsentIn(m_core, std::move(ticket));
}

QCoro::Task<NativeVisibleDriveHandoff>
DriveConsentClient::completeNativeVisibleDriveConsentIn(TransportCore self, QString ticket)
{
    // Completing by ticket, by QUrl and by callback text all pass through this check, so a
    // malformed ticket fails without a request.
    if (!isToken43(ticket))
        throw TarselTransportError::unreadable();
    const nlohmann::json body = {{"ticket", ticket.toStdString()}};
    auto sending = self.send<NativeVisibleDriveHandoff>(
        self.request("POST", QStringLiteral("/api/workspace/drive-visible/complete"), {}, body));
    co_return co_await std::move(sending);
}

QCoro::Task<NativeVisibleDriveHandoff>
DriveConsentClient::completeNativeVisibleDriveConsent(QUrl callbackURL) const
{
    // Turned back into text so that both forms share one parser. QUrl has already lower-cased the
    // scheme and host, so capitals there are refused only when the callback arrives as text.
    return completeNativeVisibleDriveConsentFromCallback(callbackURL.toString(QUrl::FullyEncoded));
}

QCoro::Task<NativeVisibleDriveHandoff>
DriveConsentClient::completeNativeVisibleDriveConsentFromCallback(QString callback) const
{
    return completeNativeVisibleDriveConsentFromCallbackIn(m_core, std::move(callback));
}

QCoro::Task<NativeVisibleDriveHandoff>
DriveConsentClient::completeNativeVisibleDriveConsentFromCallbackIn(TransportCore self, QString callback)
{
    const std::optional<QString> ticket = nativeVisibleDriveCallbackTicket(callback);
    if (!ticket)
        throw TarselTransportError::unreadable();
    auto completing = completeNativeVisibleDriveConsentIn(self, *ticket);
    co_return co_await std::move(completing);
}

// A reply of "cancelled": false says the consent is still open on the server: that is no success.
QCoro::Task<> DriveConsentClient::cancelNativeVisibleDriveConsent(QString state) const
{
    return cancelNativeVisibleDriveConsentIn(m_core, std::move(state));
}

QCoro::Task<> DriveConsentClient::cancelNativeVisibleDriveConsentIn(TransportCore self, QString state)
{
    // A state that acceptableConsent let through already has this form; the check is for a state
    // that comes from elsewhere, and it fails before a request is sent.
    if (!isToken43(state))
        throw TarselTransportError::unreadable();
    const nlohmann::json body = {{"state", state.toStdString()}};
    auto sending = self.send<Cancellation>(
        self.request("POST", QStringLiteral("/api/workspace/drive-visible/cancel"), {}, body));
    const Cancellation reply = co_await std::move(sending);
    if (!reply.cancelled)
        throw TarselTransportError::unreadable();
}

QCoro::Task<> DriveConsentClient::disconnectNativeVisibleDrive() const
{
    return disconnectNativeVisibleDriveIn(m_core);
}

QCoro::Task<> DriveConsentClient::disconnectNativeVisibleDriveIn(TransportCore self)
{
    auto sending = self.send<Disconnection>(self.request(
        "POST", QStringLiteral("/api/workspace/drive-visible/disconnect"), {}, nlohmann::json::object()));
    const Disconnection reply = co_await std::move(sending);
    // The two words are compared exactly, so any other wording counts as a failure even when
    // disconnected is true. An error from here therefore does not prove that the Drive is still
    // connected.
    if (!reply.disconnected || reply.remoteRevocation != u"not-requested" || reply.backups != u"preserved")
        throw TarselTransportError::unreadable();
}

} // namespace TarselMacCore
