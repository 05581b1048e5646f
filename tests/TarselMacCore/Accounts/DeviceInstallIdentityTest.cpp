// This installation's identifier over the in-memory keychain: created once in lower case, never
// replaced, and the earlier of two racing creators wins.
#include "TarselMacCore/Accounts/DeviceInstallIdentity.h"

#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using TestSupport::MemoryKeychain;
using TestSupport::runTask;
using Kind = DeviceInstallIdentityError::Kind;
using Operation = MemoryKeychain::Operation;

namespace {

const QString lower = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString upper = lower.toUpper();
const QString winner = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

std::function<QString()> maker(QString text)
{
    return [text] { return text; };
}

std::optional<DeviceInstallIdentityError> errorOf(const std::shared_ptr<MemoryKeychain> &keychain,
                                                  const QString &made)
{
    try {
        runTask(DeviceInstallIdentity::current(keychain, maker(made)));
    } catch (const DeviceInstallIdentityError &error) {
        return error;
    }
    return std::nullopt;
}

TEST(DeviceInstallIdentity, CreatesOnceAndReturnsTheStoredIdentifierInLowerCase)
{
    auto keychain = std::make_shared<MemoryKeychain>();
    const auto item = DeviceInstallIdentity::item();
    EXPECT_EQ(item, (Platform::KeychainItem{QStringLiteral("com.tarsel.TarselMac.account-device.v1"),
                                            QStringLiteral("install-id")}));

    // The maker's text is stored in lower case.
    EXPECT_EQ(runTask(DeviceInstallIdentity::current(keychain, maker(upper))), lower);
    EXPECT_EQ(keychain->value(item), lower.toUtf8());
    // Later calls return it and make nothing new.
    EXPECT_EQ(runTask(DeviceInstallIdentity::current(keychain, maker(winner))), lower);
    EXPECT_EQ(keychain->itemCount(), 1);

    // A default identifier is a fresh lower-case UUID.
    auto fresh = std::make_shared<MemoryKeychain>();
    const QString made = runTask(DeviceInstallIdentity::current(fresh));
    EXPECT_EQ(made, made.toLower());
    EXPECT_EQ(made.size(), 36);
    EXPECT_FALSE(QUuid::fromString(made).isNull());
}

TEST(DeviceInstallIdentity, AStoredUpperCaseIdentifierIsReadInLowerCaseAndNotRewritten)
{
    auto keychain = std::make_shared<MemoryKeychain>();
    keychain->put(DeviceInstallIdentity::item(), upper.toUtf8());
    EXPECT_EQ(runTask(DeviceInstallIdentity::current(keychain, maker(winner))), lower);
    EXPECT_EQ(keychain->value(DeviceInstallIdentity::item()), upper.toUtf8());
    const QList<MemoryKeychain::Call> onlyRead{{Operation::read, DeviceInstallIdentity::item()}};
    EXPECT_EQ(keychain->calls(), onlyRead);
}

TEST(DeviceInstallIdentity, RefusalsAndFailures)
{
    const struct {
        const char *name;
        std::optional<QByteArray> stored;
        std::optional<std::pair<Operation, int>> failure;
        QString made;
        DeviceInstallIdentityError expected;
    } cases[] = {
        // A stored value that is not a UUID is reported, never replaced.
        {"stored text is no UUID",
         QByteArray("not-a-uuid"),
         {},
         winner,
         DeviceInstallIdentityError(Kind::invalidIdentifier)},
        {"stored UUID in braces",
         QStringLiteral("{%1}").arg(lower).toUtf8(),
         {},
         winner,
         DeviceInstallIdentityError(Kind::invalidIdentifier)},
        {"stored UUID with a trailing line break",
         QStringLiteral("%1\n").arg(lower).toUtf8(),
         {},
         winner,
         DeviceInstallIdentityError(Kind::invalidIdentifier)},
        {"stored bytes are not UTF-8",
         QByteArray("\xff\xfe"),
         {},
         winner,
         DeviceInstallIdentityError(Kind::invalidIdentifier)},
        {"found but no data",
         {},
         std::pair{Operation::read, 0},
         winner,
         DeviceInstallIdentityError(Kind::invalidIdentifier)},
        {"read fails",
         {},
         std::pair{Operation::read, -25308},
         winner,
         DeviceInstallIdentityError(Kind::readFailed, -25308)},
        // The maker's text must be a UUID; nothing is stored.
        {"maker gives no UUID",
         {},
         {},
         QStringLiteral("install-1"),
         DeviceInstallIdentityError(Kind::invalidIdentifier)},
        {"add fails",
         {},
         std::pair{Operation::add, -25291},
         winner,
         DeviceInstallIdentityError(Kind::addFailed, -25291)},
        // A duplicate whose item cannot be found afterwards.
        {"duplicate but still none",
         {},
         std::pair{Operation::add, -25299},
         winner,
         DeviceInstallIdentityError(Kind::addFailed, -25299)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto keychain = std::make_shared<MemoryKeychain>();
        if (c.stored)
            keychain->put(DeviceInstallIdentity::item(), *c.stored);
        if (c.failure)
            keychain->failWith(c.failure->first, c.failure->second);
        // Every call fails the same way: a bad item is not repaired by the first.
        EXPECT_EQ(errorOf(keychain, c.made), c.expected);
        EXPECT_EQ(errorOf(keychain, c.made), c.expected);
        EXPECT_EQ(keychain->value(DeviceInstallIdentity::item()), c.stored);
    }
}

TEST(DeviceInstallIdentity, TheLaterCreatorReturnsTheEarlierCreatorsIdentifier)
{
    auto keychain = std::make_shared<MemoryKeychain>();
    const auto item = DeviceInstallIdentity::item();
    // Another creator stores its identifier between this caller's read and its add.
    keychain->beforeAdd = [&] { keychain->put(item, winner.toUpper().toUtf8()); };
    EXPECT_EQ(runTask(DeviceInstallIdentity::current(keychain, maker(lower))), winner);
    EXPECT_EQ(keychain->value(item), winner.toUpper().toUtf8());
    const QList<MemoryKeychain::Call> expected{
        {Operation::read, item}, {Operation::add, item}, {Operation::read, item}};
    EXPECT_EQ(keychain->calls(), expected);

    // A read error after the duplicate is the caller's error.
    auto failing = std::make_shared<MemoryKeychain>();
    failing->beforeAdd = [&] {
        failing->put(item, winner.toUtf8());
        failing->failWith(Operation::read, -25293);
    };
    EXPECT_EQ(errorOf(failing, lower), DeviceInstallIdentityError(Kind::readFailed, -25293));
}

} // namespace
