#pragma once

#include "TarselMacCore/WebBot/NativeWebPreferences.h"

#include <QJsonObject>
#include <QObject>
#include <QUrl>

#include <functional>

namespace TarselMac {

// The object the page's preference messages reach over the web channel. The channel does not say which
// frame sent a message, so a message counts only while the main frame shows a page of the preferences'
// origin; the script that posts runs in the main frame only.
class NativePreferencesBridge : public QObject {
    Q_OBJECT
public:
    NativePreferencesBridge(TarselMacCore::NativeWebPreferences preferences, std::function<QUrl()> pageUrl,
                            QObject *parent = nullptr);

    const TarselMacCore::NativeWebPreferences &preferences() const { return m_preferences; }

    // The script that gives the page the handler the preferences script posts to: the channel's client,
    // and a handler that holds messages until the channel is ready.
    static QString shimScript();

    // One message {key, value}: a text value is stored, null removes the key; anything else is ignored.
    Q_INVOKABLE void post(const QJsonObject &message);

private:
    TarselMacCore::NativeWebPreferences m_preferences;
    std::function<QUrl()> m_pageUrl;
};

} // namespace TarselMac
