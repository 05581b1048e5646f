/*
 * Registers a service with the DNS-SD daemon and turns its answers into Qt signals. The
 * constructor sends the registration and watches the connection's socket. When that socket becomes
 * readable, process() lets the library read the answer, which calls received() and so emits
 * registered or failed. A lost connection and the destructor both end in stop(), which gives up
 * notifier and reference together.
 */
#include "Platform/ServiceAdvertisement.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QtEndian>

#include <dns_sd.h>

namespace Platform {

namespace {
Q_LOGGING_CATEGORY(lcAdvertisement, "tarsel.platform.advertisement")
} // namespace

struct ServiceAdvertisementReply {
    static void DNSSD_API received(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType errorCode,
                                   const char *name, const char *, const char *, void *context)
    {
        // The context is the `this` pointer that the constructor gave to DNSServiceRegister.
        auto *self = static_cast<ServiceAdvertisement *>(context);
        if (errorCode == kDNSServiceErr_NoError) {
            Q_EMIT self->registered(QString::fromUtf8(name));
            return;
        }
        qCWarning(lcAdvertisement, "[Nearby] The service announcement failed (%d)", int(errorCode));
        self->m_lastError = errorCode;
        Q_EMIT self->failed(errorCode);
    }
};

ServiceAdvertisement::ServiceAdvertisement(QString instanceName, QString serviceType, quint16 port,
                                           QObject *parent)
    : QObject(parent)
{
    // Avahi's compatibility layer otherwise warns on every use.
    qputenv("AVAHI_COMPAT_NOWARN", "1");
    DNSServiceRef reference = nullptr;
    // Named arrays keep the UTF-8 bytes alive while the call below uses their pointers.
    const QByteArray name = instanceName.toUtf8();
    const QByteArray type = serviceType.toUtf8();
    // The port goes in network byte order: 8080 (0x1F90) is passed as 0x901F on a little-endian
    // machine.
    const DNSServiceErrorType error = DNSServiceRegister(
        &reference, 0, kDNSServiceInterfaceIndexAny, name.constData(), type.constData(), nullptr, nullptr,
        qToBigEndian(port), 0, nullptr, &ServiceAdvertisementReply::received, this);
    if (error != kDNSServiceErr_NoError) {
        m_lastError = error;
        // Avahi answers "unknown" (-65537) when no daemon runs.
        if (error == kDNSServiceErr_Unknown)
            qCInfo(lcAdvertisement, "[Nearby] No service discovery daemon runs: the link listens without an "
                                    "announcement");
        else
            qCWarning(lcAdvertisement, "[Nearby] The service could not be announced (%d)", int(error));
        return;
    }
    // Set only after success, so a failed registration leaves it null and stop() has nothing to
    // deallocate.
    m_reference = reference;
    m_notifier = new QSocketNotifier(DNSServiceRefSockFD(reference), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ServiceAdvertisement::process);
}

ServiceAdvertisement::~ServiceAdvertisement()
{
    stop();
}

void ServiceAdvertisement::process()
{
    if (!m_reference)
        return;
    // This call blocks until the daemon has sent something, so it belongs behind the notifier's
    // signal.
    const DNSServiceErrorType error = DNSServiceProcessResult(static_cast<DNSServiceRef>(m_reference));
    if (error != kDNSServiceErr_NoError) {
        qCWarning(lcAdvertisement, "[Nearby] The service discovery daemon went away (%d)", int(error));
        m_lastError = error;
        // A closed socket stays readable, so without this the notifier would keep firing.
        stop();
    }
}

void ServiceAdvertisement::stop()
{
    // The notifier is silenced before the reference goes, because deallocating closes the socket
    // it watches. Clearing both pointers makes a second call harmless, as when the destructor
    // follows a lost daemon.
    if (m_notifier) {
        // Possibly inside the notifier's own signal: it goes on the next turn.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_reference) {
        DNSServiceRefDeallocate(static_cast<DNSServiceRef>(m_reference));
        m_reference = nullptr;
    }
}

} // namespace Platform

#include "moc_ServiceAdvertisement.cpp"
