#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <functional>

namespace Platform {

// Keeps the computer from going to sleep when idle, for as long as it is held: logind's "idle" inhibitor
// lock, asked for on the system bus. The lock is the file descriptor logind hands back; closing it gives
// the lock up. The display may still turn off. Without a bus, or without logind on it, nothing is held and
// one log line says so. Main thread only.
class SleepInhibitor : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString &)>;

    static constexpr auto what = "idle";
    static constexpr auto who = "Tarsel";
    static constexpr auto why = "Tarsel companion is serving paired devices";
    static constexpr auto mode = "block";

    // Asks on `bus` (the system bus in the application, a private one in tests).
    SleepInhibitor(QDBusConnection bus, Log log, QObject *parent = nullptr);
    // On the system bus.
    explicit SleepInhibitor(Log log, QObject *parent = nullptr);
    ~SleepInhibitor() override;

    // Wanted: asks for the lock unless it is held or asked for already. Not wanted: gives it up (a lock
    // that arrives later is closed at once).
    void setWanted(bool wanted);
    bool isWanted() const { return m_wanted; }
    // logind has handed over the lock and it is held.
    bool isHeld() const { return m_lock.isValid(); }

Q_SIGNALS:
    void heldChanged(bool held);

private:
    void ask();
    void release();

    QDBusConnection m_bus;
    Log m_log;
    bool m_wanted = false;
    bool m_asking = false;
    bool m_saidUnavailable = false;
    QDBusUnixFileDescriptor m_lock;
};

} // namespace Platform
