// A failed server call reads as one sentence for what was being done: the server's own refusal where the
// operation shows it, its own words for the statuses it names, and its sentence for a server out of reach.
// The cases go through the entry points the features word their failures with.
#include "TarselMacCore/Transport/FailureSentences.h"
#include "Platform/PlatformWords.h"
#include "TarselMacCore/Browser/BrowserPreviewModel.h"
#include "TarselMacCore/Feedback/FeedbackRules.h"
#include "TarselMacCore/McpServers/McpServersModel.h"
#include "TarselMacCore/ModelProviders/ModelProviderInput.h"
#include "TarselMacCore/Rooms/RoomDraft.h"
#include "TarselMacCore/SignIn/NativeSignInCoordinator.h"
#include "TarselMacCore/Transport/OwnServerRoute.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/TransferError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace TarselMacCore;

namespace {

using Op = FailedOperation;

// Checks one table of failures against the exact sentence each must produce. Small helpers wrap a
// refusal, a broken transfer, a cancellation or an unrelated exception in a std::exception_ptr,
// the form in which failures reach the wording code. A row pairs such a pointer with a function
// that turns it into a sentence: usually failureSentence bound to one operation, sometimes the
// feature's own entry point. The single test then runs each row's function on its failure and
// compares the result, so the rows share no state and their order does not matter.
std::exception_ptr server(int status, std::optional<QString> message = std::nullopt)
{
    // No message means a refusal that came without words, while QString() is a message that is
    // present but empty. The 422 row of the live session passes the latter and still expects the
    // status sentence, so an empty text must be worded like a missing one.
    return std::make_exception_ptr(TarselTransportError::server(status, std::move(message)));
}
// The description has a default because many operations replace it with their own sentence. The
// browser shows it, so its rows pass their own text, and an empty one to reach the browser's
// fallback.
std::exception_ptr transfer(QString description = QStringLiteral("Connection refused"))
{
    // The network error code is the same for all rows, so a difference between two transfer rows
    // comes from the operation or the description, not from the code.
    return std::make_exception_ptr(
        ZuzodozizOrir::TransferError(QNetworkReply::ConnectionRefusedError, std::move(description)));
}
// A cancellation carries no text, so the whole sentence has to come from the operation: the live
// session words it as out of reach, a room send says that the draft is still here.
std::exception_ptr cancelled()
{
    return std::make_exception_ptr(ZuzodozizOrir::OperationCancelled());
}
std::exception_ptr bug()
{
    // std::runtime_error is neither a server answer nor a transfer error, so it exercises the last
    // fallback of an operation. The expected sentences do not contain its text, which keeps
    // internal wording off the screen.
    return std::make_exception_ptr(std::runtime_error("bug"));
}
// For the kinds of failure that have no status, such as noSession or badOrigin. Server refusals go
// through the helper above that takes a status.
std::exception_ptr error(TarselTransportError failure)
{
    // make_exception_ptr stores the static type of its argument, so the failure is passed as the
    // concrete class for a later catch of that class to match.
    return std::make_exception_ptr(std::move(failure));
}

using Words = std::function<QString(const std::exception_ptr &)>;

// Binds an operation now and takes the failure later, which gives these rows the same shape as the
// rows that call a feature's own function.
Words table(Op operation)
{
    // The operation is captured by value because the returned function outlives this call.
    return [operation](const std::exception_ptr &error) { return failureSentence(operation, error); };
}

// One loop covers all operations, so a sentence that changes for one operation fails only the rows
// that expect it. Sentences shared by several rows are named first; the others stand in their row.
TEST(FailureSentences, EachOperationWordsEachKindOfFailure)
{
    // Expected for a broken transfer, a cancellation and an unrelated exception alike in the live
    // session, and for a broken transfer while signing in.
    const QString reachLive = QStringLiteral("Could not reach the server.");
    const QString reachRoutines =
        QStringLiteral("Tarsel couldn\u2019t reach your routines. Check the connection and try again.");
    // Shared by usage, account settings and feedback. Account settings expect it even for a 403
    // without words, where the server did answer.
    const QString reachServer =
        QStringLiteral("Tarsel couldn\u2019t reach the server. Check the connection and try again.");
    const QString notRunning =
        QStringLiteral("Tarsel could not reach the server. Check that it is running, then try again.");
    // Rooms expect this for a withheld request too, although that failure carries its own text
    // about the port. The same failure in the live session shows that text, so the choice belongs
    // to the operation.
    const QString sidebar =
        QStringLiteral("Could not reach the server. Check the sidebar before trying again.");
    // Covers a 500 without words and an unrelated exception. A broken transfer is worded
    // differently by the browser, with the description of the transfer itself.
    const QString browserRetry = QStringLiteral("The browser request was not accepted. Please retry.");
    // 301 characters, which providers and sharing must treat as too long to show: the 400 row
    // expects the sentence ending in (HTTP 400) and none of the x characters.
    const QString longRefusal(301, u'x');

    // The rows are aggregate initialised, so the order of the fields is the order of the values in
    // each row.
    struct Case {
        const char *name;
        // A std::function holds both the bound operations and the lambdas that call a feature
        // directly.
        Words words;
        // Left null in rows whose function ignores its argument, because the called function takes
        // a status, an error value or nothing. A null pointer must not be given to a row that
        // reads it.
        std::exception_ptr error;
        QString sentence;
    };
    // Rows with the same failure and different operations are the ones to read together. A bare
    // 403 gives the sentence about this Mac for the vault, the out of reach sentence for a vault
    // action and for account settings, and the owner sentence for providers, even when the server
    // sent words of its own.
    const QList<Case> cases = {
        // The live session: its connection, sends and answers.
        {"live 401", table(Op::liveSession), server(401, u"Nope"_qs),
         u"Session expired \u2014 sign in again."_qs},
        {"live refusal", table(Op::liveSession), server(409, u"That thread is closed."_qs),
         u"That thread is closed."_qs},
        {"live bare 500", table(Op::liveSession), server(500),
         u"The server answered with an error (500)."_qs},
        {"live empty refusal", table(Op::liveSession), server(422, QString()),
         u"The server answered with an error (422)."_qs},
        {"live unreadable", table(Op::liveSession), error(TarselTransportError::unreadable()),
         u"The server sent something this app couldn't read."_qs},
        {"live no session", table(Op::liveSession), error(TarselTransportError::noSession()),
         u"Sign-in returned no session. Nothing was saved."_qs},
        {"live redirect", table(Op::liveSession), error(TarselTransportError::redirectRefused()),
         u"The server redirected sign-in \u2014 refusing."_qs},
        {"live address", table(Op::liveSession), error(TarselTransportError::badOrigin()),
         u"That address doesn't look right."_qs},
        {"live transfer", table(Op::liveSession), transfer(), reachLive},
        {"live cancelled", table(Op::liveSession), cancelled(), reachLive},
        {"live bug", table(Op::liveSession), bug(), reachLive},
        {"live withheld", table(Op::liveSession),
         std::make_exception_ptr(WithheldRequest(u"Another program holds port 8799."_qs)),
         u"Another program holds port 8799."_qs},
        {"room send cancelled", table(Op::roomSend), cancelled(),
         u"Sending was canceled before the room accepted the message. Your draft is still here."_qs},
        {"room send refusal", table(Op::roomSend), server(401), u"Session expired \u2014 sign in again."_qs},
        {"rooms transfer", table(Op::roomManagement), transfer(), sidebar},
        {"rooms withheld", table(Op::roomManagement),
         std::make_exception_ptr(WithheldRequest(u"Another program holds port 8799."_qs)), sidebar},
        {"rooms sheet", [](const std::exception_ptr &e) { return RoomManagementError::sentence(e); }, bug(),
         sidebar},
        {"rooms refusal", table(Op::roomManagement), server(403, u"Only the owner can do that."_qs),
         u"Only the owner can do that."_qs},

        // An attachment that did not upload: its name, then these words.
        {"upload refusal", table(Op::attachmentUpload), server(413, u"That file is over 20 MB."_qs),
         u"That file is over 20 MB."_qs},
        {"upload transfer", table(Op::attachmentUpload), transfer(),
         u"Check the connection and try again."_qs},

        // The welcome question's answer.
        {"welcome 4xx", table(Op::welcomeAnswer), server(400, u"Pick one of the options."_qs),
         u"The request was not accepted. Pick one of the options."_qs},
        {"welcome bare 4xx", table(Op::welcomeAnswer), server(404), u"The request was not accepted."_qs},
        {"welcome 5xx", table(Op::welcomeAnswer), server(503, u"Down"_qs),
         u"The server could not save your answer. Try again."_qs},
        {"welcome session", table(Op::welcomeAnswer), error(TarselTransportError::noSession()),
         u"Sign in again before answering this question."_qs},
        {"welcome transfer", table(Op::welcomeAnswer), transfer(),
         u"Could not reach the server. Check the connection and try again."_qs},
        {"welcome bug", table(Op::welcomeAnswer), bug(), u"Tarsel could not send your answer. Try again."_qs},

        // Signing in.
        {"password 401", [](const std::exception_ptr &e) { return failureSentence(Op::signInPassword, e); },
         server(401), u"Email or password is incorrect."_qs},
        {"code 401",
         [](const std::exception_ptr &) {
             // The sign-in mode decides the meaning of a 401: here it is a wrong code, while the
             // password row above expects the sentence about email or password.
             return NativeSignInCoordinator::describe(TarselTransportError::server(401),
                                                      SignInClient::SignInMode::emailCode);
         },
         {},
         u"That code isn\u2019t right. Check the latest code and try again."_qs},
        {"provider 400",
         [](const std::exception_ptr &) {
             // The server's own text "bad" is passed on purpose. The expected sentence does not
             // contain it, so in provider mode the wording for a 400 wins over the server's words.
             return NativeSignInCoordinator::describe(TarselTransportError::server(400, u"bad"_qs),
                                                      SignInClient::SignInMode::provider);
         },
         {},
         u"That sign-in expired or was already used. Try again."_qs},
        {"sign-in transfer", table(Op::signInEmailCode), transfer(), reachLive},

        // The account's lists: the server's own refusal, else out of reach, even for a bare refusal.
        {"routines refusal", table(Op::routines), server(400, u"That schedule never runs."_qs),
         u"That schedule never runs."_qs},
        {"routines bare 500", table(Op::routines), server(500), reachRoutines},
        {"routines transfer", table(Op::routines), transfer(), reachRoutines},
        {"webhooks transfer", table(Op::webhooks), transfer(),
         u"Tarsel couldn\u2019t reach your webhooks. Check the connection and try again."_qs},
        {"usage transfer", table(Op::usage), transfer(), reachServer},
        {"account bare 403", table(Op::accountSettings), server(403), reachServer},
        {"mcp default",
         [](const std::exception_ptr &) { return McpServersModel::defaultFailure(); },
         {},
         u"Tarsel couldn\u2019t reach the MCP server settings. Check the connection and try again."_qs},
        {"activity transfer", table(Op::teammateActivity), transfer(),
         u"Tarsel couldn\u2019t load this teammate\u2019s activity. Check the connection and try again."_qs},
        {"worktree refusal", table(Op::worktreeReview), server(409, u"The branch moved."_qs),
         u"The branch moved."_qs},
        {"calendar unreadable", table(Op::calendar), error(TarselTransportError::unreadable()),
         u"Could not load Calendar. Please retry."_qs},

        // The vault: a refusal here means the server does not run on this computer.
        {"vault 403", table(Op::vault), server(403),
         Platform::PlatformWords::local(
             u"The vault is available when Tarsel\u2019s server runs on this Mac."_qs)},
        {"vault 403 with its sentence", table(Op::vault), server(403, u"Vault is off."_qs),
         u"Vault is off."_qs},
        {"vault action 403", table(Op::vaultAction), server(403),
         u"Tarsel couldn\u2019t reach the vault. Check that the server is running."_qs},

        // Feedback's statuses.
        {"feedback 429",
         [](const std::exception_ptr &) { return FeedbackRules::message(429, std::nullopt); },
         {},
         u"Too many submissions \u2014 try again in a little while."_qs},
        {"feedback 404", table(Op::feedback), server(404), u"Request failed (404)."_qs},
        {"feedback own", table(Op::feedback), server(429, u"Slow down."_qs), u"Slow down."_qs},
        {"feedback transfer", table(Op::feedback), transfer(), reachServer},

        // The browser shows what went wrong on the way.
        {"browser transfer", table(Op::browser), transfer(u"Host unreachable"_qs), u"Host unreachable"_qs},
        {"browser bare transfer", table(Op::browser), transfer(QString()),
         u"The browser server could not be reached."_qs},
        {"browser bare 500",
         [](const std::exception_ptr &e) { return BrowserPreviewModel::sentence(TransportFailure::from(e)); },
         server(500), browserRetry},
        {"browser bug", table(Op::browser), bug(), browserRetry},
        {"takeover 500", table(Op::browserTakeover), server(500),
         u"The browser didn\u2019t respond. Refresh the preview and try again."_qs},

        // Providers and sharing: a refusal long enough to be a page is not shown.
        {"providers 403", [](const std::exception_ptr &e) { return nativeModelProviderErrorMessage(e); },
         server(403, u"x"_qs), u"Only this server's owner can change its model providers."_qs},
        {"providers long refusal", table(Op::modelProviders), server(400, longRefusal),
         u"The server could not save this change (HTTP 400)."_qs},
        {"providers transfer", table(Op::modelProviders), transfer(), notRunning},
        {"sharing 401", table(Op::serverSharing), server(401),
         u"Your sign-in ended. Sign in again to change what this server shares."_qs},
        {"sharing long refusal", table(Op::serverSharing), server(500, longRefusal),
         u"The server could not save this change (HTTP 500)."_qs},
        {"sharing transfer", table(Op::serverSharing), transfer(), notRunning},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // in the output tells which one failed.
    for (const Case &c : cases)
        EXPECT_EQ(c.words(c.error), c.sentence) << c.name;
}

} // namespace
