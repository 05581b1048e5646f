// The account's devices against the real local server: two installs and a browser-like session, this
// computer listed first, another install removed and gone from the list, this computer never removable.
#include "LocalServerProcess.h"
#include "TarselMacCore/Accounts/AccountDevice.h"
#include "TarselMacCore/Session/TarselTransport.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "support/TaskRunner.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;
using EndToEnd::LocalServerProcess;

namespace {

// A password hash takes 128 MiB of memory traffic: on a machine loaded with other test processes one
// sign-in can take longer than the usual limit for a task.
constexpr std::chrono::milliseconds signInLimit = std::chrono::seconds(45);

const QString email = QStringLiteral("devices@example.test");
const QString password = QStringLiteral("correct horse battery staple");

QString newInstallId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

const AccountDevice *withInstallId(const QList<AccountDevice> &devices, const QString &installId)
{
    for (const AccountDevice &device : devices) {
        if (device.installId && device.installId->compare(installId, Qt::CaseInsensitive) == 0)
            return &device;
    }
    return nullptr;
}

} // namespace

TEST(AccountDevicesEndToEnd, ThisComputerFirstAndAnotherInstallRemoved)
{
    TARSEL_REQUIRE_LOCAL_SERVER();
    LocalServerProcess server;
    const QString failure = server.startFresh();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    // The sign-up names no install: a device known only by its session. Then another computer, then
    // this one, so that this one is not the most recently registered by accident of order alone.
    runTask(SignInClient::signIn(server.origin(), email, password, SignInClient::SignInMode::signUp),
            signInLimit);
    const QString here = newInstallId().toUpper();
    const QString other = newInstallId();
    runTask(SignInClient::signIn(server.origin(), email, password, SignInClient::SignInMode::signIn, nullptr,
                                 other),
            signInLimit);
    const ZerezuvAccount account =
        runTask(SignInClient::signIn(server.origin(), email, password, SignInClient::SignInMode::signIn,
                                     nullptr, here),
                signInLimit);
    const TarselTransport transport(account);

    const QList<AccountDevice> listed =
        AccountDeviceRules::sorted(runTask(transport.accountDevices().accountDevices()), here);
    ASSERT_EQ(listed.size(), 3);
    EXPECT_TRUE(AccountDeviceRules::isThisInstall(listed.first(), here));
    EXPECT_FALSE(AccountDeviceRules::canRemove(listed.first(), here));
    const AccountDevice *otherDevice = withInstallId(listed, other);
    ASSERT_TRUE(otherDevice);
    EXPECT_TRUE(AccountDeviceRules::canRemove(*otherDevice, here));
    int sessionsOnly = 0;
    for (const AccountDevice &device : listed) {
        if (device.identity != u"install") {
            ++sessionsOnly;
            EXPECT_FALSE(AccountDeviceRules::canRemove(device, here));
        }
        EXPECT_TRUE(AccountDeviceRules::lastSeen(device)) << device.id.toStdString();
    }
    EXPECT_EQ(sessionsOnly, 1);

    // Removing the other computer takes it off the list and leaves this computer signed in.
    EXPECT_EQ(runTask(transport.accountDevices().removeAccountDevice(otherDevice->id.toUpper())),
              AccountDeviceRemoval::removed());
    const QList<AccountDevice> after =
        AccountDeviceRules::sorted(runTask(transport.accountDevices().accountDevices()), here);
    EXPECT_FALSE(withInstallId(after, other));
    ASSERT_EQ(after.size(), 2);
    EXPECT_TRUE(AccountDeviceRules::isThisInstall(after.first(), here));

    // Removing it again: the server no longer knows it.
    EXPECT_EQ(runTask(transport.accountDevices().removeAccountDevice(otherDevice->id)),
              AccountDeviceRemoval::refused(QStringLiteral("That device is no longer on your account.")));
}
