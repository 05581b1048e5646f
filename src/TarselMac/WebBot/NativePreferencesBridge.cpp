/*
 * Carries preference messages from the page's script to the native store. The shim puts a message
 * handler into the page and forwards to post() over the web channel; post() checks the page's
 * address before it stores or removes a key.
 */
#include "TarselMac/WebBot/NativePreferencesBridge.h"

#include <QFile>
#include <QJsonValue>

namespace TarselMac {

NativePreferencesBridge::NativePreferencesBridge(TarselMacCore::NativeWebPreferences preferences,
                                                 std::function<QUrl()> pageUrl, QObject *parent)
    : QObject(parent)
    , m_preferences(std::move(preferences))
    , m_pageUrl(std::move(pageUrl))
{
}

QString NativePreferencesBridge::shimScript()
{
    // The channel's client script ships inside the web channel library.
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!client.open(QIODevice::ReadOnly))
        return QString();
    // The client comes first because the shim constructs QWebChannel from it. Messages posted
    // before the channel opens wait in pending and are then sent in the order they came.
    return QString::fromUtf8(client.readAll()) + QStringLiteral(R"JS(
(() => {
  const pending = [];
  let target = null;
  const handler = {
    postMessage(message) {
      if (target) {
        target.post(message);
      } else {
        pending.push(message);
      }
    },
  };
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.tarselNativePreferences = handler;
  if (typeof qt === "undefined" || !qt.webChannelTransport) {
    return;
  }
  new QWebChannel(qt.webChannelTransport, (channel) => {
    target = channel.objects.tarselNativePreferences;
    for (const message of pending.splice(0)) {
      target.post(message);
    }
  });
})();
)JS");
}

void NativePreferencesBridge::post(const QJsonObject &message)
{
    // The address is asked for on each message, as the page may have changed since the last one.
    if (!m_preferences.accepts(m_pageUrl()))
        return;
    const QJsonValue key = message.value(QStringLiteral("key"));
    const QJsonValue value = message.value(QStringLiteral("value"));
    if (!key.isString())
        return;
    // Numbers and booleans match neither branch. Nor does a missing value: it reads as undefined,
    // not null, so it removes nothing.
    if (value.isString())
        m_preferences.persist(key.toString(), value.toString());
    else if (value.isNull())
        m_preferences.persist(key.toString(), std::nullopt);
}

} // namespace TarselMac

#include "moc_NativePreferencesBridge.cpp"
