#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace Platform {

class BrowserSignInSession;

// Where every URL the application is opened with goes, by its scheme and host: a browser callback
// ("tarsel-native" with host "oauth" for a sign-in, "drive" for Google's Drive consent) to the browser
// sessions that wait for one, "tarsel://link" to the computer-link inbox, "tarsel://thread" to the
// conversation hand-offs. Every other URL, one not of the application's schemes, or one too long, is
// dropped unread. One per application, on the main thread.
class OpenedUrlRouter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Hands the URL on; true when someone took it.
    bool route(const QString &url);

    // Sessions add themselves while they wait and leave when they end.
    void addWaitingSession(BrowserSignInSession *session);
    void removeWaitingSession(BrowserSignInSession *session);

Q_SIGNALS:
    // A URL for the computer-link inbox.
    void computerLinkOpened(const QString &url);
    // A URL that hands over a conversation or a place of the web bot.
    void threadLinkOpened(const QString &url);

private:
    QList<QPointer<BrowserSignInSession>> m_waiting;
};

} // namespace Platform
