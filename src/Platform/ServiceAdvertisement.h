#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace Platform {

// Announces one service by DNS service discovery (Avahi's dns_sd compatibility API on Linux, the same API
// as on macOS) for as long as the object lives: default domain, no TXT record.
//
// Without a running daemon the announcement is skipped with a log line; the service itself goes on.
class ServiceAdvertisement : public QObject {
    Q_OBJECT
public:
    ServiceAdvertisement(QString instanceName, QString serviceType, quint16 port, QObject *parent = nullptr);
    ~ServiceAdvertisement() override;

    // Whether the daemon took the registration (it may still report a conflict later).
    bool isRegistered() const { return m_reference != nullptr; }
    // The daemon's error code of the last failure; 0 when none.
    int lastError() const { return m_lastError; }

Q_SIGNALS:
    // The daemon confirmed the registration under `name` (renamed when the first name was taken).
    void registered(const QString &name);
    void failed(int error);

private:
    void process();
    void stop();
    friend struct ServiceAdvertisementReply;

    void *m_reference = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    int m_lastError = 0;
};

} // namespace Platform
