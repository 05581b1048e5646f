#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <memory>

class QSslServer;

namespace Platform {
class ServiceAdvertisement;
}

namespace TarselMacCore {

class TarselOSLinkService;

// The network side of the nearby link: a TLS server on every interface, on a port the system picks, that
// admits only peers holding the one pre-shared key under this computer's endpoint id, and announces itself
// by DNS service discovery. Each accepted connection serves one request (TarselOSLinkConnection).
class TarselOSLinkListener : public QObject {
    Q_OBJECT
public:
    // The service's factory of listeners: a listening one, or none with the reason in `error`.
    static std::unique_ptr<QObject> make(TarselOSLinkService &service, const QByteArray &key, QString *error);

    TarselOSLinkListener(TarselOSLinkService &service, QByteArray key, QObject *parent = nullptr);
    ~TarselOSLinkListener() override;

    // Starts listening and announcing; false with the reason in `error` when it cannot listen.
    bool listen(QString *error);
    quint16 port() const;

    // TLS 1.2 or later, no certificate, the pre-shared-key suite allowed next to the defaults.
    static QSslConfiguration serverConfiguration();

    // "TarselOS-" + endpoint id, under "_tarsel-os._tcp".
    static QString instanceName(const QString &endpointID);
    static inline const QString serviceType = QStringLiteral("_tarsel-os._tcp");

private:
    void acceptPending();

    QPointer<TarselOSLinkService> m_service;
    QByteArray m_key;
    QByteArray m_identity;
    QSslServer *m_server = nullptr;
    std::unique_ptr<Platform::ServiceAdvertisement> m_advertisement;
};

} // namespace TarselMacCore
