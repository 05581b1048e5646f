// A teammate's hosted browser panel: start, navigate, poll frames, stop, and the user's take-over.
#include "TarselMacCore/Browser/BrowserPanelClient.h"

#include "TarselMacCore/Transport/ApiPath.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

namespace {

// A frame reply carries its image as base64 text of up to 6 MiB, so 8 MiB leaves 2 MiB for the
// JSON around it; a limit under 6 MiB would refuse frames that the decoder accepts.
constexpr qint64 frameReplyLimit = 8 * 1024 * 1024;
// Every state reply, the take-over's included: the panel polls and clicks often, and a state is small.
constexpr qint64 stateReplyLimit = 64 * 1024;

// Shared by start, navigate and take-over, whose replies are all a plain state object.
BrowserPanelState readState(const nlohmann::json &json)
{
    return BrowserPanelState::fromJson(json);
}

// A false flag is returned, not thrown; stopBrowserPanelIn turns it into a failure.
bool readStopped(const nlohmann::json &json)
{
    using namespace ZuzodozizOrir::Json;
    expectObject(json);
    return required<bool>(json, "ok");
}

// The address as the user meant it: trimmed, not empty, at most 8000 bytes, no control or format
// character (which could hide what is really being opened).
std::optional<QString> navigableAddress(const QString &text)
{
    using namespace ZuzodozizOrir::UnicodeText;
    // Trimming comes first, so surrounding white space neither counts towards the limit nor lets a
    // blank text pass as an address.
    QString address = trimmed(text, isWhiteSpace);
    // The limit counts UTF-8 bytes, not characters: 8000 ASCII letters pass, while 4001 two-byte
    // letters make 8002 bytes and are refused.
    if (address.isEmpty() || utf8Length(address) > 8000)
        return std::nullopt;
    // Whole code points are tested because a character above U+FFFF is two surrogates in a
    // QString, and neither half has the category of the character. U+E0001, a format character,
    // would slip through a test by UTF-16 unit.
    for (const char32_t scalar : address.toUcs4()) {
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return std::nullopt;
    }
    return address;
}

} // namespace

QString BrowserPanelClient::browserPanelPath(QStringView botId, QStringView suffix)
{
    return ApiPath(u"/api/bots").id(botId).then(u"browser-panel").then(suffix).text();
}

QCoro::Task<BrowserPanelFrame>
BrowserPanelClient::browserPanelFrame(QString botId, ZuzodozizOrir::CancellationToken token) const
{
    return browserPanelFrameIn(m_core, std::move(botId), std::move(token));
}

// Like the other `In` methods, a static coroutine that owns what it needs: its parameters live in
// the coroutine frame, so the client may be destroyed while the reply is awaited. A member
// coroutine would keep just `this`, which could dangle.
QCoro::Task<BrowserPanelFrame> BrowserPanelClient::browserPanelFrameIn(TransportCore self, QString botId,
                                                                       ZuzodozizOrir::CancellationToken token)
{
    const TransportRequest request = self.request("GET", browserPanelPath(botId, u"frame"));
    auto sending =
        self.sendBounded<BrowserPanelFrame>(request, frameReplyLimit, &BrowserPanelFrame::fromJson, token);
    co_return co_await std::move(sending);
}

QCoro::Task<BrowserPanelState>
BrowserPanelClient::startBrowserPanel(QString botId, BrowserPreviewProfile profile,
                                      ZuzodozizOrir::CancellationToken token) const
{
    return startBrowserPanelIn(m_core, std::move(botId), profile, std::move(token));
}

QCoro::Task<BrowserPanelState> BrowserPanelClient::startBrowserPanelIn(TransportCore self, QString botId,
                                                                       BrowserPreviewProfile profile,
                                                                       ZuzodozizOrir::CancellationToken token)
{
    const nlohmann::json body = {{"profile", ZuzodozizOrir::toString(profile).toStdString()}};
    const TransportRequest request = self.request("POST", browserPanelPath(botId, u"start"), {}, body);
    auto sending = self.sendBounded<BrowserPanelState>(request, stateReplyLimit, readState, token);
    co_return co_await std::move(sending);
}

QCoro::Task<BrowserPanelState>
BrowserPanelClient::navigateBrowserPanel(QString botId, QString url,
                                         ZuzodozizOrir::CancellationToken token) const
{
    return navigateBrowserPanelIn(m_core, std::move(botId), std::move(url), std::move(token));
}

QCoro::Task<BrowserPanelState>
BrowserPanelClient::navigateBrowserPanelIn(TransportCore self, QString botId, QString url,
                                           ZuzodozizOrir::CancellationToken token)
{
    // The check runs before a request exists, so a refused address sends nothing. Inside a
    // coroutine the throw reaches the caller when the task is awaited, not from the call itself.
    const std::optional<QString> address = navigableAddress(url);
    if (!address)
        throw TarselTransportError::unreadable();
    // Sends the trimmed address, not the raw `url`.
    const nlohmann::json body = {{"url", address->toStdString()}};
    const TransportRequest request = self.request("POST", browserPanelPath(botId, u"navigate"), {}, body);
    auto sending = self.sendBounded<BrowserPanelState>(request, stateReplyLimit, readState, token);
    co_return co_await std::move(sending);
}

QCoro::Task<> BrowserPanelClient::stopBrowserPanel(QString botId,
                                                   ZuzodozizOrir::CancellationToken token) const
{
    return stopBrowserPanelIn(m_core, std::move(botId), std::move(token));
}

QCoro::Task<> BrowserPanelClient::stopBrowserPanelIn(TransportCore self, QString botId,
                                                     ZuzodozizOrir::CancellationToken token)
{
    const TransportRequest request = self.request("POST", browserPanelPath(botId, u"stop"));
    auto sending = self.sendBounded<bool>(request, stateReplyLimit, readStopped, token);
    const bool confirmed = co_await std::move(sending);
    // The task carries no result, so a false "ok" has to become an exception, or the caller would
    // take the browser for stopped.
    if (!confirmed)
        throw TarselTransportError::unreadable();
}

QCoro::Task<BrowserPanelState> BrowserPanelClient::browserTakeover(QString botId,
                                                                   BrowserTakeoverAction action) const
{
    return browserTakeoverIn(m_core, std::move(botId), std::move(action));
}

// Takes no token, unlike the other calls, so the caller has nothing to cancel a take-over with.
QCoro::Task<BrowserPanelState> BrowserPanelClient::browserTakeoverIn(TransportCore self, QString botId,
                                                                     BrowserTakeoverAction action)
{
    const TransportRequest request =
        self.request("POST", browserPanelPath(botId, u"takeover"), {}, action.body());
    auto sending = self.sendBounded<BrowserPanelState>(request, stateReplyLimit, readState);
    co_return co_await std::move(sending);
}

} // namespace TarselMacCore
