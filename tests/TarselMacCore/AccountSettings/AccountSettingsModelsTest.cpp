// The account's devices model and its Telegram and deletion model over a fake server.
#include "TarselMacCore/AccountSettings/AccountDevicesModel.h"
#include "TarselMacCore/AccountSettings/AccountExtrasModel.h"

#include "FakeAccountServer.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace AccountSettingsTest;
using namespace TestSupport;
using namespace std::chrono_literals;

namespace {

// The sentence both models show when a failure brings no wording from the server.
const QString unreachable =
    QStringLiteral("Tarsel couldn’t reach the server. Check the connection and try again.");

// The defaults describe a device known by its install but without an install id, so it matches no
// computer; tests pass the last two arguments to get the special kinds.
AccountDevice device(QString id, double lastSeenAt, QString identity = QStringLiteral("install"),
                     std::optional<QString> installId = std::nullopt)
{
    return {std::move(id),           QStringLiteral("Device ") + id,
            QStringLiteral("linux"), lastSeenAt,
            std::move(identity),     std::move(installId)};
}

// Keeps the order of the list, so a comparison checks sorting as well as content.
QStringList ids(const QList<AccountDevice> &devices)
{
    QStringList list;
    for (const AccountDevice &d : devices)
        list << d.id;
    return list;
}

const QString uuid1 = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString uuid2 = QStringLiteral("22222222-2222-4222-8222-222222222222");

} // namespace

TEST(AccountDevicesModelTest, LoadsInDisplayOrderAndKeepsTheListOnFailure)
{
    auto server = std::make_shared<ServerState>();
    auto fake = std::make_shared<FakeAccountServer>(server, u"o"_qs);
    // The devices go in unsorted. uuid1 was seen longest ago, at 1, yet comes first because its
    // install id is this computer's, and ABC-Here matching abc-here shows that case is ignored.
    // The others follow by latest use: a and b tie at 9 and are ordered by id, then uuid2 at 5.
    server->devices = {device(uuid2, 5), device(u"b"_qs, 9), device(u"a"_qs, 9),
                       device(uuid1, 1, u"install"_qs, u"ABC-Here"_qs)};
    AccountDevicesModel model(fake, u"abc-here"_qs);
    // The model is already in the loading state before load() is called, so an empty list is not
    // taken for a finished one.
    EXPECT_EQ(model.state().kind, AccountDevicesModel::State::Kind::loading);
    runTask(model.load());
    EXPECT_EQ(model.state().kind, AccountDevicesModel::State::Kind::ready);
    EXPECT_EQ(ids(model.devices()), (QStringList{uuid1, u"a"_qs, u"b"_qs, uuid2}));

    // Just the first failure carries a sentence from the server, and that sentence is shown as it
    // is. A bare status, a refused redirect and an exception that is no transport error all end in
    // the general text.
    const std::pair<std::exception_ptr, QString> failures[] = {
        {std::make_exception_ptr(TarselTransportError::server(500, u"Database busy."_qs)),
         u"Database busy."_qs},
        {std::make_exception_ptr(TarselTransportError::server(500)), unreachable},
        {std::make_exception_ptr(TarselTransportError::redirectRefused()), unreachable},
        {std::make_exception_ptr(std::runtime_error("socket")), unreachable},
    };
    // The same model goes through all the failures, so the four devices of the first load have to
    // survive each of them.
    for (const auto &[error, text] : failures) {
        server->fail(u"devices"_qs, error);
        runTask(model.load());
        EXPECT_EQ(model.state(),
                  (AccountDevicesModel::State{AccountDevicesModel::State::Kind::failed, text}));
        EXPECT_EQ(model.devices().size(), 4);
    }
}

TEST(AccountDevicesModelTest, RemovalOutcomes)
{
    auto server = std::make_shared<ServerState>();
    auto fake = std::make_shared<FakeAccountServer>(server, u"o"_qs);
    // Three kinds of device: one that may be removed, the one whose install id equals the model's
    // own, and one known by its sessions.
    const AccountDevice other = device(uuid2, 5);
    const AccountDevice here = device(uuid1, 1, u"install"_qs, u"here"_qs);
    const AccountDevice sessionsOnly = device(u"web"_qs, 2, u"sessions"_qs);
    server->devices = {other, here, sessionsOnly};
    AccountDevicesModel model(fake, u"here"_qs);
    runTask(model.load());

    // This computer and devices known only by their sessions cannot be removed here.
    for (const AccountDevice &refused : {here, sessionsOnly})
        EXPECT_FALSE(runTask(model.remove(refused)));
    // A false result alone could also come from the server; the count shows that no request was
    // sent.
    EXPECT_EQ(server->count(u"remove-device@o"_qs), 0);

    struct Case {
        const char *name;
        std::optional<AccountDeviceRemoval> removal; // none: the call throws
        // True when the removal also signed this computer out. An ordinary removal gives false,
        // just as a failed one does, so callers cannot read this as success.
        bool result;
        std::optional<QString> message;
        // How many times the device list is expected to be fetched again.
        int reloads;
    };
    // The list is fetched again after a removal and after a refusal, as the refused device may
    // already be gone. It is not after signing out here, nor when the call throws.
    const Case cases[] = {
        {"removed", AccountDeviceRemoval::removed(), false, std::nullopt, 1},
        {"signed out here", AccountDeviceRemoval::removedAndSignedOutHere(), true, std::nullopt, 0},
        {"refused", AccountDeviceRemoval::refused(u"That device is no longer on your account."_qs), false,
         u"That device is no longer on your account."_qs, 1},
        {"thrown", std::nullopt, false, unreachable, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.removal)
            server->removal = *c.removal;
        else
            server->fail(u"remove-device"_qs, std::make_exception_ptr(TarselTransportError::unreadable()));
        // The cases share one server and its counts add up, so each case measures from its own
        // starting point.
        const qsizetype loads = server->count(u"devices@o"_qs);
        // The delay keeps the first removal under way long enough to read its id and to try a
        // second one.
        server->delay(u"remove-device"_qs, 20ms);
        auto removing = model.remove(other);
        EXPECT_EQ(model.removingID(), other.id);
        EXPECT_FALSE(runTask(model.remove(other))) << "one removal at a time";
        EXPECT_EQ(runTask(std::move(removing)), c.result);
        EXPECT_EQ(model.removingID(), std::nullopt);
        EXPECT_EQ(model.message(), c.message);
        EXPECT_EQ(server->count(u"devices@o"_qs), loads + c.reloads);
    }
}

TEST(AccountExtrasModelTest, TelegramActionsAndTheirFailures)
{
    auto server = std::make_shared<ServerState>();
    auto fake = std::make_shared<FakeAccountServer>(server, u"o"_qs);
    AccountExtrasModel model(fake);
    server->fail(u"telegram"_qs, std::make_exception_ptr(TarselTransportError::server(502)));
    runTask(model.load());
    EXPECT_EQ(model.telegram(), std::nullopt);
    EXPECT_EQ(model.telegramError(), unreachable);

    // The fake's status is set before connecting, because the model takes its status from the
    // server and not from the token it was given.
    server->telegram = {true, u"tarsel_test_bot"_qs, false, std::nullopt};
    server->delay(u"telegram-connect"_qs, 20ms);
    auto connecting = model.connect(u"123456:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"_qs);
    EXPECT_TRUE(model.busy());
    EXPECT_TRUE(runTask(std::move(connecting)));
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.telegram(), server->telegram);
    // A successful action also clears the error left by the failed load.
    EXPECT_EQ(model.telegramError(), std::nullopt);

    // A refusal keeps the status and shows the server's sentence.
    const TelegramStatus shown = *model.telegram();
    // The server's status is emptied before the refused call. If the model fetched or reset the
    // status on a refusal, it would no longer equal the copy taken above.
    server->telegram = {};
    server->fail(u"telegram-link-code"_qs,
                 std::make_exception_ptr(TarselTransportError::server(429, u"Too many codes."_qs)));
    EXPECT_FALSE(runTask(model.linkCode()));
    EXPECT_EQ(model.telegram(), shown);
    EXPECT_EQ(model.telegramError(), u"Too many codes."_qs);
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(runTask(model.disconnect()));
    // The disconnect brings in the empty status set earlier, which the refusal had left unseen.
    EXPECT_EQ(model.telegram(), TelegramStatus{});
}

TEST(AccountExtrasModelTest, DeletionNeverThrowsAndHoldsBusy)
{
    auto server = std::make_shared<ServerState>();
    auto fake = std::make_shared<FakeAccountServer>(server, u"o"_qs);
    AccountExtrasModel model(fake);
    // Each pair is the server's answer and the result expected from the model. Answers pass
    // through unchanged; with none the call throws, and the model turns that into a refusal with
    // the general text.
    const std::pair<std::optional<AccountDeletionResult>, AccountDeletionResult> cases[] = {
        {AccountDeletionResult::deleted(), AccountDeletionResult::deleted()},
        {AccountDeletionResult::needsFreshSignIn(u"Sign in again to delete."_qs),
         AccountDeletionResult::needsFreshSignIn(u"Sign in again to delete."_qs)},
        {std::nullopt, AccountDeletionResult::refused(unreachable)},
    };
    for (const auto &[answer, result] : cases) {
        if (answer)
            server->deletion = *answer;
        else
            server->fail(u"delete-account"_qs,
                         std::make_exception_ptr(TarselTransportError::redirectRefused()));
        server->delay(u"delete-account"_qs, 10ms);
        auto deleting = model.deleteAccount(u"ada@example.com"_qs);
        // Checked before the task is run to its end, so the flag has to be set as soon as
        // deleteAccount() is called.
        EXPECT_TRUE(model.busy());
        EXPECT_EQ(runTask(std::move(deleting)), result);
        EXPECT_FALSE(model.busy());
    }
    // The model writes no deletion message itself.
    EXPECT_EQ(model.deletionMessage(), std::nullopt);
}
