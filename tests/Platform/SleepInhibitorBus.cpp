// The keep-awake lock against a stand-in logind on a private bus: the call it makes, and the lock given
// back by closing the descriptor. Run inside with-session-bus.sh.
#include "support/TaskRunner.h"

#include "Platform/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using TestSupport::waitUntil;

// Answers Inhibit with the write end of a pipe and keeps the read end: the pipe reads its end once every
// copy of the write end is closed.
class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogin() override
    {
        for (int fd : readEnds)
            ::close(fd);
    }
    QStringList calls;
    QList<int> readEnds;

    // True once nobody holds the write end of the n-th lock any more.
    bool released(int n) const
    {
        pollfd p{readEnds.at(n), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return false;
        char byte;
        return ::read(readEnds.at(n), &byte, 1) == 0;
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode)
    {
        calls << QStringList{what, who, why, mode}.join(u'|');
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        readEnds << ends[0];
        QDBusUnixFileDescriptor lock(ends[1]); // a copy of the descriptor
        ::close(ends[1]);
        return lock;
    }
};

const QString address = QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));

class SleepInhibitorBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (address.isEmpty())
            GTEST_SKIP() << "no private bus";
        service = QDBusConnection::connectToBus(address, u"fake-login"_qs);
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(
            service.registerObject(u"/org/freedesktop/login1"_qs, &login, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(u"org.freedesktop.login1"_qs));
        client = QDBusConnection::connectToBus(address, u"client"_qs);
        ASSERT_TRUE(client.isConnected());
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(u"fake-login"_qs);
        QDBusConnection::disconnectFromBus(u"client"_qs);
    }

    FakeLogin login;
    QDBusConnection service{u"unset"_qs};
    QDBusConnection client{u"unset"_qs};
    QStringList log;
};

TEST_F(SleepInhibitorBus, holdsTheIdleLockUntilItIsNoLongerWantedAndClosesIt)
{
    Platform::SleepInhibitor inhibitor(client, [this](const QString &line) { log << line; });
    inhibitor.setWanted(true);
    ASSERT_TRUE(waitUntil([&] { return inhibitor.isHeld(); }));
    EXPECT_EQ(login.calls, QStringList{u"idle|Tarsel|Tarsel companion is serving paired devices|block"_qs});
    EXPECT_FALSE(login.released(0));
    inhibitor.setWanted(true);
    EXPECT_EQ(login.calls.size(), 1) << "a held lock is not asked for again";

    inhibitor.setWanted(false);
    EXPECT_FALSE(inhibitor.isHeld());
    EXPECT_TRUE(waitUntil([&] { return login.released(0); }));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(SleepInhibitorBus, aLockThatArrivesAfterItWasGivenUpIsClosedAtOnce)
{
    Platform::SleepInhibitor inhibitor(client, nullptr);
    inhibitor.setWanted(true);
    inhibitor.setWanted(false);
    ASSERT_TRUE(waitUntil([&] { return login.calls.size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return login.released(0); }));
    EXPECT_FALSE(inhibitor.isHeld());
}

TEST_F(SleepInhibitorBus, withoutLogindOrABusNothingIsHeldAndOneLineSaysSo)
{
    service.unregisterService(u"org.freedesktop.login1"_qs);
    Platform::SleepInhibitor inhibitor(client, [this](const QString &line) { log << line; });
    inhibitor.setWanted(true);
    ASSERT_TRUE(waitUntil([&] { return !log.isEmpty(); }));
    EXPECT_FALSE(inhibitor.isHeld());
    inhibitor.setWanted(false);
    inhibitor.setWanted(true);
    // Asserts that the second attempt logs nothing more: a bounded wait gives its failed call time to come
    // back.
    QTest::qWait(200);
    EXPECT_EQ(log.size(), 1);

    QStringList noBusLog;
    Platform::SleepInhibitor noBus(QDBusConnection(u"none"_qs),
                                   [&](const QString &line) { noBusLog << line; });
    noBus.setWanted(true);
    EXPECT_EQ(noBusLog, QStringList{u"keep-awake is not available: there is no system bus"_qs});
    EXPECT_FALSE(noBus.isHeld());
}

} // namespace

#include "SleepInhibitorBus.moc"
