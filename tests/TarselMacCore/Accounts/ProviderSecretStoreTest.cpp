// The credential store over the system storage and the in-memory keychain: items of one service under
// "provider:" accounts, writes that replace, adds that keep, and statuses in every failure.
#include "TarselMacCore/Accounts/ProviderSecretStore.h"

#include "Platform/PlatformWords.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using TestSupport::MemoryKeychain;
using TestSupport::runTask;
using Kind = ProviderCustodyError::Kind;
using Operation = MemoryKeychain::Operation;

namespace {

const QString service = QStringLiteral("com.tarsel.TarselMac.provider");
// Service and account are spelled out instead of taken from the storage. A change to either name
// would make saved keys unreachable, and here it shows up as a failed lookup.
const Platform::KeychainItem apiItem{service, QStringLiteral("provider:composio-api")};

// Members are initialised in the order they are declared, so the keychain has to stand before the
// store that is built over it.
struct Fixture {
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    ProviderSecretStore store{std::make_shared<SystemProviderSecretStorage>(keychain)};
};

// Runs the task and turns a custody error into a value; success gives nullopt and drops the
// result. Other exceptions pass through to the test.
template <typename T> std::optional<ProviderCustodyError> errorOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const ProviderCustodyError &error) {
        return error;
    }
    return std::nullopt;
}

TEST(ProviderSecretStore, WritesReplaceAndAddsKeepTheStoredValue)
{
    Fixture f;
    EXPECT_EQ(runTask(f.store.fetchIfConfigured(QStringLiteral("composio-api"))), std::nullopt);

    runTask(f.store.write(QStringLiteral("composio-api"), "key-1"));
    runTask(f.store.write(QStringLiteral("composio-api"), "key-2"));
    EXPECT_EQ(f.keychain->itemCount(), 1);
    EXPECT_EQ(f.keychain->value(apiItem), "key-2");
    EXPECT_EQ(runTask(f.store.fetchIfConfigured(QStringLiteral("composio-api"))), "key-2");
    // Five calls from four operations: the fetch reads, the first write tries an update, finds
    // nothing and adds, the second write needs just the update, and the last fetch reads again.
    // The fixture's own value() and itemCount() are not recorded.
    const QList<MemoryKeychain::Call> writes{{Operation::read, apiItem},
                                             {Operation::update, apiItem},
                                             {Operation::add, apiItem},
                                             {Operation::update, apiItem},
                                             {Operation::read, apiItem}};
    EXPECT_EQ(f.keychain->calls(), writes);

    // False means that a value was already there. That is a normal answer and not an error, and
    // the next line checks that key-2 survived.
    EXPECT_FALSE(runTask(f.store.addIfAbsent(QStringLiteral("composio-api"), "key-3")));
    EXPECT_EQ(f.keychain->value(apiItem), "key-2");
    EXPECT_TRUE(runTask(f.store.addIfAbsent(QStringLiteral("composio-broker-token"), "token")));
    EXPECT_EQ(f.keychain->value({service, QStringLiteral("provider:composio-broker-token")}), "token");
}

// The second constructor argument replaces the function that turns a reference into an account,
// while the service stays the same. The default naming is checked beside it and still gives the
// "provider:" prefix.
TEST(ProviderSecretStore, ASubstituteAccountNamingChangesOnlyTheAccount)
{
    auto keychain = std::make_shared<MemoryKeychain>();
    ProviderSecretStore store(
        std::make_shared<SystemProviderSecretStorage>(keychain),
        [](const QString &reference) -> QString { return QStringLiteral("test:") + reference; });
    runTask(store.write(QStringLiteral("composio-installation-id"), "install"));
    EXPECT_EQ(keychain->value({service, QStringLiteral("test:composio-installation-id")}), "install");
    EXPECT_EQ(ProviderSecretStore::defaultAccount(QStringLiteral("composio-api")),
              QStringLiteral("provider:composio-api"));
}

TEST(ProviderSecretStore, KeychainFailuresCarryTheirStatus)
{
    enum class Call { fetch, write, addIfAbsent };
    const struct {
        const char *name;
        Call call;
        // The keychain operation made to fail, which need not be the first one the call makes. A
        // write whose add fails has already had its update find nothing in the empty keychain.
        Operation failing;
        // Usually the status returned to the store and expected back unchanged. The first row is
        // the exception: 0 means success, but with no bytes to return, so the store reports -2070
        // itself.
        int status;
        ProviderCustodyError expected;
    } cases[] = {
        // The keychain found the item but gave no bytes.
        {"fetch without data", Call::fetch, Operation::read, 0,
         ProviderCustodyError(Kind::readFailed, -2070)},
        {"fetch refused", Call::fetch, Operation::read, -25293,
         ProviderCustodyError(Kind::readFailed, -25293)},
        {"write: update refused", Call::write, Operation::update, -25308,
         ProviderCustodyError(Kind::writeRefused, -25308)},
        // The update found nothing; the add's own status is the one reported.
        {"write: add refused", Call::write, Operation::add, -25291,
         ProviderCustodyError(Kind::writeRefused, -25291)},
        {"add if absent refused", Call::addIfAbsent, Operation::add, -36,
         ProviderCustodyError(Kind::writeRefused, -36)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row, so a failure set for one case cannot reach the next and the
        // keychain starts empty.
        Fixture f;
        f.keychain->failWith(c.failing, c.status);
        const QString reference = QStringLiteral("composio-api");
        std::optional<ProviderCustodyError> error;
        switch (c.call) {
        case Call::fetch:
            error = errorOf(f.store.fetchIfConfigured(reference));
            break;
        case Call::write:
            error = errorOf(f.store.write(reference, "key"));
            break;
        case Call::addIfAbsent:
            error = errorOf(f.store.addIfAbsent(reference, "key"));
            break;
        }
        EXPECT_EQ(error, c.expected);
        // A refused write or add must leave nothing behind, not even a partial item.
        EXPECT_EQ(f.keychain->itemCount(), 0);
    }
}

// Three kinds put their status into the sentence, and a positive one such as 5 is printed like the
// negative ones. The other two kinds are built without a status and their sentences show none.
TEST(ProviderCustodyError, SentencesNameTheStatus)
{
    const struct {
        ProviderCustodyError error;
        const char *text;
    } cases[] = {
        {ProviderCustodyError(Kind::writeRefused, -25291),
         "Could not protect this provider key (status -25291)."},
        {ProviderCustodyError(Kind::deleteRefused, -25293),
         "Could not remove this provider key (status -25293). It is still stored on this Mac."},
        {ProviderCustodyError(Kind::readFailed, -2070), "Could not read this provider key (status -2070)."},
        {ProviderCustodyError(Kind::readFailed, 5), "Could not read this provider key (status 5)."},
        {ProviderCustodyError(Kind::inconsistentRef), "This provider key reference is not valid."},
        {ProviderCustodyError(Kind::plaintextFallbackForbidden),
         "Tarsel does not store provider keys unprotected."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The expected text goes through the same word replacement as the product's sentences, so
        // the table can keep a single wording such as "on this Mac".
        EXPECT_EQ(c.error.errorDescription(), Platform::PlatformWords::local(QString::fromUtf8(c.text)));
    }
}

} // namespace
