#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

namespace Platform {

class OpenedUrlRouter;

// A sign-in in the user's browser: opens the authorization address there and waits for the browser to
// hand its callback back to the application (through the URL router). It takes only a callback that its
// owner recognises as its own (the owner compares the callback's state with its hand-off's in constant
// time), so two windows never take each other's.
//
// A browser tab the user closes cannot be seen from here: the session waits until it is cancelled (the
// sign-in view's cancel link) or destroyed.
class BrowserSignInSession : public QObject {
    Q_OBJECT
public:
    // Opens the address in the browser; false when the desktop refused.
    using Opener = std::function<bool(const QUrl &)>;
    // Whether a callback text belongs to this session's sign-in.
    using Ownership = std::function<bool(const QString &callback)>;

    static bool openInBrowser(const QUrl &url);

    BrowserSignInSession(OpenedUrlRouter *router, QUrl authorizationUrl, Ownership ownsCallback,
                         Opener open = openInBrowser, QObject *parent = nullptr);
    ~BrowserSignInSession() override;

    // Opens the browser and starts waiting; false (and not waiting) when the browser could not be opened.
    bool start();
    // Stops waiting without a completion.
    void cancel();
    bool isWaiting() const { return m_waiting; }

    // Called by the router with a sign-in callback as received: taken (and `completed` emitted once) when
    // this session waits and owns it.
    bool offer(const QString &callback);

Q_SIGNALS:
    void completed(const QString &callback);

private:
    void stopWaiting();

    QPointer<OpenedUrlRouter> m_router;
    QUrl m_authorizationUrl;
    Ownership m_ownsCallback;
    Opener m_open;
    bool m_waiting = false;
};

} // namespace Platform
