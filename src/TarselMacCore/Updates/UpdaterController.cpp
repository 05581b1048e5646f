/*
 * Decides from the configuration whether an update framework is created, then relays the
 * framework's readiness to the command. The constructor checks the configuration, calls the
 * factory and subscribes; each notification is queued to this object's thread, where setCanCheck()
 * stores it and signals a change. checkForUpdates() passes a request on only while the last stored
 * value allows it.
 */
#include "TarselMacCore/Updates/UpdaterController.h"

#include "TarselMacCore/Updates/UpdateConfiguration.h"
#include "TarselMacCore/Updates/UpdateFramework.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrl>

namespace TarselMacCore {

namespace UnicodeText = ZuzodozizOrir::UnicodeText;

UpdaterController::UpdaterController(const std::optional<QVariantMap> &information,
                                     FrameworkFactory makeFramework, QObject *parent)
    : QObject(parent)
    , m_enabled(isConfigured(information))
{
    // Without a valid configuration the framework is never started.
    if (!m_enabled || !makeFramework)
        return;
    m_framework = makeFramework();
    // A null result leaves m_enabled true, but with no notifications m_canCheck stays false and
    // the command stays disabled.
    if (!m_framework)
        return;
    QPointer<UpdaterController> self(this);
    // Queuing also delays a value reported during this call, so it arrives after the constructor
    // has returned and a slot connected by then still receives the change.
    m_framework->observeCanCheck([self](bool canCheck) {
        // Notifications may come from any thread; the value is always stored on this object's thread.
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self, canCheck] {
                    if (self)
                        self->setCanCheck(canCheck);
                },
                Qt::QueuedConnection);
    });
}

UpdaterController::~UpdaterController() = default;

bool UpdaterController::isConfigured(const std::optional<QVariantMap> &information)
{
    if (!information)
        return false;
    // A missing key gives an invalid QVariant, which the type test refuses along with values that
    // are not text.
    const QVariant feed = information->value(QString::fromLatin1(feedAddressKey));
    if (feed.typeId() != QMetaType::QString)
        return false;
    const QString feedText = UnicodeText::trimmed(feed.toString());
    const QUrl url(feedText, QUrl::StrictMode);
    if (feedText.isEmpty() || !url.isValid())
        return false;
    // "https:feed" is a valid URL without a host, hence the separate host test.
    if (url.scheme().toLower() != u"https" || url.host().isEmpty())
        return false;
    const QVariant key = information->value(QString::fromLatin1(publicKeyKey));
    if (key.typeId() != QMetaType::QString)
        return false;
    return !UnicodeText::isBlank(key.toString());
}

QVariantMap UpdaterController::buildInformation()
{
    return {{QString::fromLatin1(feedAddressKey), QString::fromUtf8(UpdateConfiguration::feedAddress)},
            {QString::fromLatin1(publicKeyKey), QString::fromUtf8(UpdateConfiguration::publicKey)}};
}

void UpdaterController::checkForUpdates()
{
    if (m_framework && commandEnabled())
        m_framework->checkForUpdates();
}

void UpdaterController::setCanCheck(bool canCheck)
{
    if (m_canCheck == canCheck)
        return;
    m_canCheck = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

} // namespace TarselMacCore

#include "moc_UpdaterController.cpp"
