#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Platform {

// The two things an agent needs of the desktop session to use this computer: to click and type
// (accessibility) and to see the screen (screen recording).
struct DesktopPermissions {
    bool accessibility = false;
    bool screenRecording = false;

    bool granted() const { return accessibility && screenRecording; }
    // The display names of what is missing: "Accessibility" before "Screen Recording".
    QStringList missing() const;

    bool operator==(const DesktopPermissions &) const = default;
};

// The settings page that grants one of the two, or the desktop's notification settings.
enum class DesktopPermissionPage { accessibility, screenRecording, notifications };

// Reads what the desktop session allows. Linux keeps no per-program privacy grants: the probe reports what
// the session offers. Accessibility is the accessibility bus switched on (org.a11y.Status.IsEnabled) and a
// way to synthesise input (the XTEST extension on X11, the portal's RemoteDesktop on Wayland); a prompt
// switches the bus on. Screen recording is always open to a display client on X11, and on Wayland is the
// portal's ScreenCast, which asks the person at each capture.
class DesktopPermissionProbe {
public:
    virtual ~DesktopPermissionProbe() = default;

    virtual bool accessibility(bool prompt) = 0;
    virtual QCoro::Task<bool> screenRecording() = 0;
    // Whether screen recording is allowed now; nothing is asked ahead of a capture here.
    virtual bool requestScreenRecording() = 0;

    // accessibility(prompt), then screenRecording().
    static QCoro::Task<DesktopPermissions> read(std::shared_ptr<DesktopPermissionProbe> probe, bool prompt);

    // Whether a notification server owns "org.freedesktop.Notifications" on the session bus. The
    // desktop keeps no per-program notification permission: a server present is the permission.
    static bool notificationServerPresent();

    // The command that opens the desktop's settings for a page, when the desktop has one on PATH:
    // GNOME's or KDE's accessibility or notification settings; none for screen recording (the desktop
    // asks each time).
    static std::optional<QStringList> settingsCommand(DesktopPermissionPage page, const QString &path);
    // Runs the settings command of a page; false when there is none.
    static bool openSettings(DesktopPermissionPage page);

    // The probe of this desktop session, read from the environment (XDG_SESSION_TYPE, DISPLAY) and the
    // session bus.
    static std::shared_ptr<DesktopPermissionProbe> session(const QMap<QString, QString> &environment);
};

} // namespace Platform
