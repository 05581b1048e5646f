// The saved session over the in-memory keychain: one item, written update-then-add, absent is no error,
// and every failure names the keychain's status.
#include "TarselMacCore/Accounts/SessionKeychain.h"

#include "Platform/PlatformWords.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using TestSupport::MemoryKeychain;
using TestSupport::runTask;
using Operation = MemoryKeychain::Operation;

namespace {

// The two accounts differ in every field and the second has no user id, so a save that kept part
// of the first account would not compare equal to the second.
const ZerezuvAccount first{QStringLiteral("https://tarsel.example"),
                           QStringLiteral("__Secure-better-auth.session_token"), QStringLiteral("secret-one"),
                           QStringLiteral("user-1")};
const ZerezuvAccount second{QStringLiteral("http://127.0.0.1:8799"),
                            QStringLiteral("better-auth.session_token"), QStringLiteral("secret-two"),
                            std::nullopt};

// Runs the task and returns the error it throws, so that a test can compare it. Other exceptions
// pass through and fail the test by themselves. If nothing is thrown, the failure is recorded and
// encodingFailed is returned, a kind that no test here expects.
SessionKeychainError errorOf(QCoro::Task<> task)
{
    try {
        runTask(std::move(task));
    } catch (const SessionKeychainError &error) {
        return error;
    }
    ADD_FAILURE() << "no SessionKeychainError was thrown";
    return SessionKeychainError(SessionKeychainError::Kind::encodingFailed);
}

// Does the same for load, whose task yields a value and therefore does not fit the Task<>
// parameter of errorOf.
SessionKeychainError loadErrorOf(const std::shared_ptr<MemoryKeychain> &keychain)
{
    try {
        runTask(SessionKeychain::load(keychain));
    } catch (const SessionKeychainError &error) {
        return error;
    }
    ADD_FAILURE() << "no SessionKeychainError was thrown";
    return SessionKeychainError(SessionKeychainError::Kind::encodingFailed);
}

TEST(SessionKeychain, SavesLoadsAndClearsOneItem)
{
    auto keychain = std::make_shared<MemoryKeychain>();
    EXPECT_EQ(runTask(SessionKeychain::load(keychain)), std::nullopt);
    runTask(SessionKeychain::clear(keychain)); // nothing saved: no error

    runTask(SessionKeychain::save(first, keychain));
    EXPECT_EQ(runTask(SessionKeychain::load(keychain)), first);
    runTask(SessionKeychain::save(second, keychain));
    EXPECT_EQ(keychain->itemCount(), 1);
    EXPECT_EQ(runTask(SessionKeychain::load(keychain)), second);

    // The service and account are written out instead of calling SessionKeychain::item(). A change
    // to either would hide sessions that are already saved, and here it fails the test.
    const Platform::KeychainItem item{QStringLiteral("com.tarsel.TarselMac.release"),
                                      QStringLiteral("session")};
    // A session without a user id is saved without the key.
    EXPECT_FALSE(keychain->value(item)->contains("userID"));

    runTask(SessionKeychain::clear(keychain));
    EXPECT_EQ(keychain->itemCount(), 0);
    EXPECT_EQ(runTask(SessionKeychain::load(keychain)), std::nullopt);
}

// The first save updates, finds nothing and adds; the second finds the item and stops after its
// update. The whole call list is compared, so an extra read or a remove before the write would
// fail too.
TEST(SessionKeychain, WritesAreUpdateThenAdd)
{
    auto keychain = std::make_shared<MemoryKeychain>();
    const auto item = SessionKeychain::item();
    runTask(SessionKeychain::save(first, keychain));
    runTask(SessionKeychain::save(second, keychain));
    const QList<MemoryKeychain::Call> expected{
        {Operation::update, item}, {Operation::add, item}, {Operation::update, item}};
    EXPECT_EQ(keychain->calls(), expected);
}

// Makes one keychain operation fail per row and checks the kind, the status and the sentence of
// the error that comes out.
TEST(SessionKeychain, KeychainFailuresCarryTheirStatus)
{
    const struct {
        Operation failing;
        int status;
        SessionKeychainError::Kind kind;
        const char *text;
    } cases[] = {
        {Operation::update, -25308, SessionKeychainError::Kind::saveFailed,
         "Could not save this session in Keychain (status -25308). Check Keychain access and try again."},
        // The update found nothing; the add's own status is the one reported.
        {Operation::add, -25291, SessionKeychainError::Kind::saveFailed,
         "Could not save this session in Keychain (status -25291). Check Keychain access and try again."},
        {Operation::read, -25293, SessionKeychainError::Kind::loadFailed,
         "Could not read the saved session from Keychain (status -25293). Check Keychain access and try "
         "again."},
        {Operation::remove, -128, SessionKeychainError::Kind::clearFailed,
         "Could not remove the saved session from Keychain (status -128)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // A new keychain per row keeps the failure set for one operation out of the next row.
        auto keychain = std::make_shared<MemoryKeychain>();
        keychain->failWith(c.failing, c.status);
        // Picks the call that reaches the failing operation. Update and add share the default
        // branch: the keychain is empty, so a save whose update works goes on to the add.
        const SessionKeychainError error = [&] {
            switch (c.failing) {
            case Operation::read:
                return loadErrorOf(keychain);
            case Operation::remove:
                return errorOf(SessionKeychain::clear(keychain));
            default:
                return errorOf(SessionKeychain::save(first, keychain));
            }
        }();
        EXPECT_EQ(error, SessionKeychainError(c.kind, c.status));
        // The table's sentence goes through PlatformWords::local first, so the expected words
        // follow the platform the test runs on.
        EXPECT_EQ(error.errorDescription(), Platform::PlatformWords::local(QString::fromUtf8(c.text)));
        // The sentence never carries the session.
        EXPECT_FALSE(error.errorDescription().contains(QStringLiteral("secret-one")));
        // A failed save must leave no item behind. In the read and remove rows nothing was stored
        // to begin with.
        EXPECT_EQ(keychain->itemCount(), 0);
    }
}

TEST(SessionKeychain, AnItemThatHoldsNoAccountIsInvalidAndKept)
{
    // Each row is something a load can meet that is not a whole account. The "not JSON" bytes are
    // given with a length because they begin with a zero byte, where a plain C string would end.
    const struct {
        const char *name;
        std::optional<QByteArray> stored; // nothing: the keychain answers 0 without data
    } cases[] = {
        {"empty object", QByteArray("{}")},
        {"not JSON", QByteArray("\x00\xff not json", 12)},
        {"no cookie value", QByteArray(R"({"origin":"https://a.example","cookieName":"n"})")},
        {"mistyped member", QByteArray(R"({"origin":"https://a.example","cookieName":"n","cookieValue":7})")},
        {"JSON array", QByteArray("[]")},
        {"no data", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto keychain = std::make_shared<MemoryKeychain>();
        // Status 0 without data must count as an unreadable session, not as an absent one, for
        // which load returns nullopt.
        if (c.stored)
            keychain->put(SessionKeychain::item(), *c.stored);
        else
            keychain->failWith(Operation::read, 0);
        const SessionKeychainError error = loadErrorOf(keychain);
        EXPECT_EQ(error.kind(), SessionKeychainError::Kind::invalidSavedSession);
        // Unlike the sentences for failed operations this one carries no status, since the
        // keychain itself reported no failure.
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("The saved session could not be read. Sign in again to replace it."));
        // Loading must not delete or rewrite what it cannot read. In the row without data nothing
        // was put, and both sides are nullopt.
        EXPECT_EQ(keychain->value(SessionKeychain::item()), c.stored);
    }
}

} // namespace
