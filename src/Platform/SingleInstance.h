#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace Platform {

// One running application per user. The first process listens on a local socket that only this user can
// reach; a later process hands the URLs it was started with to the first one and then exits.
//
// A later process hands its URLs only to a listener of this same user (its uid read on the socket).
// The socket is a door for outside input, so the listening side takes only what it expects: a peer of
// this very user (checked on the socket, not only by its file's permissions), lines of at most
// OpenedUrl::maxBytes, at most a few of them, each a URL of the application's own schemes. Anything else
// is dropped unread and the connection closed.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,  // this process runs the application (listening, unless the socket could not be made)
        forwarded // another process runs it and has been handed the URLs: exit now
    };

    // The most URLs taken from one connection, and how long a connection may stay open.
    static constexpr int maxUrlsPerConnection = 8;
    static constexpr int connectionTimeLimitMs = 5000;

    // The socket in this user's runtime folder or, without one, in a folder of this user's own in the
    // temporary folder; empty (no single instance, the reason logged) when that folder is another user's or
    // open to others.
    static QString defaultServerName();

    explicit SingleInstance(QString serverName = defaultServerName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Reaches a running instance and forwards the URLs to it (forwarded); otherwise starts listening
    // (primary). Only URLs the listening side would take are sent, after the activation token that a
    // Wayland launcher gave this process (XDG_ACTIVATION_TOKEN), when it has one.
    Role start(const QStringList &urls);
    bool isListening() const;

    // The arguments that are URLs the application takes from outside.
    static QStringList urlArguments(const QStringList &arguments);

Q_SIGNALS:
    // A URL forwarded by a later process.
    void urlReceived(const QString &url);
    // A later process was started (with or without URLs): bring a window forward. Its activation token,
    // when it sent one, is in XDG_ACTIVATION_TOKEN, which Qt's Wayland support hands the compositor with the
    // next window activation.
    void activationRequested();

private:
    bool forward(const QStringList &urls);
    void accept();
    void readFrom(QLocalSocket *socket);
    void activateFor(QLocalSocket *socket);

    QString m_serverName;
    QLocalServer *m_server = nullptr;
};

} // namespace Platform
