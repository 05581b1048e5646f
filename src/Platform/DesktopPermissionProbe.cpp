/*
 * Finds out what the desktop session offers by asking D-Bus services and the X server, and starts
 * the desktop's settings programs. SessionProbe fixes the session type and display when it is
 * made, then asks afresh on each call, so a service that appears later is noticed. read() joins
 * its two answers into one DesktopPermissions. The property calls block the calling thread until a
 * reply or the timeout.
 */
#include "Platform/DesktopPermissionProbe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <xcb/xcb.h>

#include <cstdlib>

namespace Platform {

QStringList DesktopPermissions::missing() const
{
    QStringList names;
    if (!accessibility)
        names << QStringLiteral("Accessibility");
    if (!screenRecording)
        names << QStringLiteral("Screen Recording");
    return names;
}

QCoro::Task<DesktopPermissions> DesktopPermissionProbe::read(std::shared_ptr<DesktopPermissionProbe> probe,
                                                             bool prompt)
{
    DesktopPermissions permissions;
    // The accessibility answer, prompt included, is complete before the screen is asked about.
    // `probe` is held by value, so it outlives the suspension below.
    permissions.accessibility = probe->accessibility(prompt);
    auto screen = probe->screenRecording();
    permissions.screenRecording = co_await std::move(screen);
    co_return permissions;
}

namespace {

// The first executable of that name in the folders of a PATH value.
std::optional<QString> onPath(const QString &name, const QString &path)
{
    // Empty entries are skipped: "/usr/bin::/bin" searches just the two named folders.
    for (const QString &folder : path.split(u':', Qt::SkipEmptyParts)) {
        const QFileInfo file(QDir(folder).filePath(name));
        if (file.isFile() && file.isExecutable())
            return file.absoluteFilePath();
    }
    return std::nullopt;
}

// The limit for one call. accessibility() with a prompt can make four in a row on Wayland (Get,
// Set, Get, then the portal), so it may block for up to about 8 seconds.
constexpr int busTimeoutMs = 2000;
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// A property of a service on the session bus; none when the service or the property is not there.
std::optional<QVariant> busProperty(const QString &service, const QString &path, const QString &interface,
                                    const QString &name)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, busTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Get answers with a D-Bus variant, so the value has to be unwrapped from QDBusVariant before
    // a caller can convert it.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

bool setBusProperty(const QString &service, const QString &path, const QString &interface,
                    const QString &name, const QVariant &value)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Set"));
    // Set expects its third argument as a D-Bus variant; a bare bool would give the call a
    // different signature.
    call << interface << name << QVariant::fromValue(QDBusVariant(value));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, busTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

const QString a11yService = QStringLiteral("org.a11y.Bus");
const QString a11yPath = QStringLiteral("/org/a11y/bus");
const QString a11yStatus = QStringLiteral("org.a11y.Status");

bool portalOffers(const QString &interface)
{
    // Only the presence of the version property counts, not its number: an interface the portal
    // lacks gives an error reply and so no value.
    return busProperty(portalService, portalPath, interface, QStringLiteral("version")).has_value();
}

// Whether the X server offers XTEST, through which input is synthesised.
bool xTestAvailable(const QString &display)
{
    const QByteArray name = display.toLocal8Bit();
    // A null name makes xcb read DISPLAY from the process environment. inputSynthesis() rules out
    // an empty display before it calls this.
    xcb_connection_t *connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    bool present = false;
    if (connection && !xcb_connection_has_error(connection)) {
        static const char extension[] = "XTEST";
        // The length goes without the terminating zero: sizeof is 6 for "XTEST", so 5 is sent.
        const xcb_query_extension_cookie_t cookie =
            xcb_query_extension(connection, sizeof(extension) - 1, extension);
        if (xcb_query_extension_reply_t *reply = xcb_query_extension_reply(connection, cookie, nullptr)) {
            present = reply->present != 0;
            // xcb allocates the reply with malloc and leaves it to the caller to free.
            std::free(reply);
        }
    }
    // xcb_connect() returns an object even when connecting failed, and that one has to be released
    // as well.
    if (connection)
        xcb_disconnect(connection);
    return present;
}

// Wraps a value that is already known in a task, to fit the asynchronous interface.
QCoro::Task<bool> answered(bool value)
{
    co_return value;
}

// The probe for a real session. Wayland is asked through the portal, and any other session type is
// treated as X11, where an empty DISPLAY means neither input nor screen.
class SessionProbe final : public DesktopPermissionProbe {
public:
    explicit SessionProbe(const QMap<QString, QString> &environment)
        : m_wayland(environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland"))
        , m_display(environment.value(QStringLiteral("DISPLAY")))
    {
    }

    bool accessibility(bool prompt) override
    {
        bool enabled = busProperty(a11yService, a11yPath, a11yStatus, QStringLiteral("IsEnabled"))
                           .value_or(QVariant(false))
                           .toBool();
        if (!enabled && prompt) {
            // The result of Set is not used; the second read decides, so the bus counts as on only
            // when the service itself reports it.
            setBusProperty(a11yService, a11yPath, a11yStatus, QStringLiteral("IsEnabled"), true);
            enabled = busProperty(a11yService, a11yPath, a11yStatus, QStringLiteral("IsEnabled"))
                          .value_or(QVariant(false))
                          .toBool();
        }
        // With the bus off, the answer is false without asking the portal or the X server.
        return enabled && inputSynthesis();
    }

    QCoro::Task<bool> screenRecording() override { return answered(screenNow()); }

    bool requestScreenRecording() override { return screenNow(); }

private:
    bool inputSynthesis() const
    {
        // The session type comes before DISPLAY because a Wayland session commonly sets DISPLAY
        // too, for XWayland.
        if (m_wayland)
            return portalOffers(QStringLiteral("org.freedesktop.portal.RemoteDesktop"));
        return !m_display.isEmpty() && xTestAvailable(m_display);
    }
    bool screenNow() const
    {
        if (m_wayland)
            return portalOffers(QStringLiteral("org.freedesktop.portal.ScreenCast"));
        return !m_display.isEmpty();
    }

    bool m_wayland;
    QString m_display;
};

} // namespace

std::optional<QStringList> DesktopPermissionProbe::settingsCommand(DesktopPermissionPage page,
                                                                   const QString &path)
{
    if (page == DesktopPermissionPage::screenRecording)
        return std::nullopt;
    // From here the page is either notifications or accessibility, so one flag picks the argument.
    const bool notifications = page == DesktopPermissionPage::notifications;
    // The list holds the program's absolute path and then its argument, such as
    // "/usr/bin/gnome-control-center" and "universal-access"; openSettings() splits it the same
    // way.
    if (const auto gnome = onPath(QStringLiteral("gnome-control-center"), path))
        return QStringList{*gnome, notifications ? QStringLiteral("notifications")
                                                 : QStringLiteral("universal-access")};
    if (const auto kde = onPath(QStringLiteral("systemsettings"), path))
        return QStringList{*kde, notifications ? QStringLiteral("kcm_notifications")
                                               : QStringLiteral("kcm_access")};
    return std::nullopt;
}

bool DesktopPermissionProbe::openSettings(DesktopPermissionPage page)
{
    const auto command = settingsCommand(page, qEnvironmentVariable("PATH"));
    if (!command)
        return false;
    // constFirst() needs a non-empty list, which settingsCommand() guarantees whenever it returns
    // one. True means the program started, not that the page was shown.
    return QProcess::startDetached(command->constFirst(), command->mid(1));
}

bool DesktopPermissionProbe::notificationServerPresent()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // interface() is null without a connection, so it is tested before the call below.
    if (!bus.isConnected() || !bus.interface())
        return false;
    // A failed query yields the default value, false.
    return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
}

std::shared_ptr<DesktopPermissionProbe>
DesktopPermissionProbe::session(const QMap<QString, QString> &environment)
{
    return std::make_shared<SessionProbe>(environment);
}

} // namespace Platform
