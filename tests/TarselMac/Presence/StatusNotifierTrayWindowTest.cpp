// The mascot in a StatusNotifier panel (swaybar, waybar, KDE's and GNOME's), played by the test on a
// private session bus: a panel that starts after the application still gets the icon, and one that starts
// again learns of it again. Qt settles once per process whether its tray icons go over the bus, so the
// first panel appears only after the application has started.
#include "TarselMac/App/AppFakes.h"
#include "TarselMac/App/TarselMacApp.h"
#include "TarselMac/Presence/MascotTray.h"
#include "support/TaskRunner.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMainWindow>
#include <QMutex>
#include <QSystemTrayIcon>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace TarselMac;

const QString watcherService = u"org.kde.StatusNotifierWatcher"_qs;
const QString watcherPath = u"/StatusNotifierWatcher"_qs;

// A panel's StatusNotifierWatcher with its host registered: it records which items register. It answers
// on a thread of its own, as a panel in another process would: the application asks it with blocking
// calls.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_registered;
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service)
    {
        QMutexLocker lock(&m_mutex);
        m_registered << service;
    }
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    mutable QMutex m_mutex;
    QStringList m_registered;
};

// The watcher on a connection and a thread of its own, owning the watcher's name while it lives.
struct Panel {
    QString connectionName;
    QDBusConnection bus;
    QThread thread;
    FakeWatcher watcher;

    explicit Panel(const QString &name)
        : connectionName(name)
        , bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name))
    {
        watcher.moveToThread(&thread);
        thread.start();
    }
    bool start()
    {
        return bus.isConnected() &&
               bus.registerObject(watcherPath, &watcher,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                      QDBusConnection::ExportAllSignals) &&
               bus.registerService(watcherService);
    }
    ~Panel()
    {
        bus.unregisterService(watcherService);
        bus.unregisterObject(watcherPath);
        QDBusConnection::disconnectFromBus(connectionName);
        thread.quit();
        thread.wait();
    }
};

TEST(StatusNotifierTrayWindow, aPanelThatStartsLaterOrAgainGetsTheIcon)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "the test runs on a private session bus";
    ASSERT_FALSE(bus.interface()->isServiceRegistered(watcherService).value());

    TarselMacApp app({u"Tarsel"_qs, u"--tarsel-demo"_qs},
                     AppFakes::factories(std::make_shared<Platform::Preferences>()));
    app.start();
    ASSERT_EQ(app.mainWindows().size(), 1);
    EXPECT_EQ(app.tray(), nullptr) << "no panel yet";

    auto first = std::make_unique<Panel>(u"first-panel"_qs);
    ASSERT_TRUE(first->start());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first->watcher.items().size() == 1; }))
        << "the icon did not register with the panel that started after the application";
    ASSERT_NE(app.tray(), nullptr);
    EXPECT_TRUE(app.tray()->trayIcon()->isVisible());

    // The panel ends and starts again (a restarted swaybar): the new one learns of the icon too.
    first.reset();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !bus.interface()->isServiceRegistered(watcherService).value(); }));
    Panel second(u"second-panel"_qs);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !second.watcher.items().isEmpty(); }))
        << "the icon did not register with the panel that started again";
}

} // namespace

#include "StatusNotifierTrayWindowTest.moc"
