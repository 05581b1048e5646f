/*
 * Turns a failed server call into the one sentence a person reads. A table built on first use
 * gives each operation a row of wordings, and every lookup reads that same constant table. An
 * exception is first checked for a request withheld before sending, then reduced to a
 * TransportFailure whose kind picks a sentence from the row. When the server did answer, the row's
 * answers are tried in order against the status, so their order decides what is shown. Whatever a
 * row leaves unset falls back to its `unreachable` sentence.
 */
#include "TarselMacCore/Transport/FailureSentences.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/Transport/OwnServerRoute.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QHash>
#include <QList>

#include <limits>

namespace TarselMacCore {

namespace {

// As an upper bound this leaves a range open: 0 to anyStatus matches every status that is not
// negative.
constexpr int anyStatus = std::numeric_limits<int>::max();

// How a server's answer with a status from `from` to `to` is worded.
struct Answer {
    enum class Says {
        words,           // `words`, with the status for %1
        itsOwn,          // the server's own sentence; without one, the next answer that matches
        wordsThenItsOwn, // `words`, followed by the server's own sentence when it sent one
    };
    // Both ends are included: 400 to 499 matches 400 and 499 alike. The table fills these structs
    // by position in braces, so the order of the fields matters.
    int from;
    int to;
    Says says;
    QString words = {};
    // The longest server sentence shown (0: any), counted in UTF-8 bytes or in UTF-16 units.
    int longest = 0;
    // Has no effect while `longest` is 0. The unit matters for text beyond ASCII: 200 curly
    // apostrophes are 200 UTF-16 units but 600 UTF-8 bytes, so a limit of 300 admits them counted
    // one way and drops them counted the other.
    bool longestInBytes = false;
};

// One operation's row. `unreachable` is the last resort for every other field, so each row must
// set it.
struct Wording {
    // A server that could not be reached, and every failure without words of its own below.
    QString unreachable;
    // The first answer that matches the status words it; none: `unreachable`.
    QList<Answer> answers;
    // Each of these optional sentences belongs to one kind of failure; left empty, that kind shows
    // `unreachable`. The server's own answers are worded by `answers` instead.
    std::optional<QString> signInFailed;
    std::optional<QString> badOrigin;
    std::optional<QString> redirectRefused;
    std::optional<QString> noSession;
    std::optional<QString> unreadable;
    std::optional<QString> cancelled;
    // An exception that is no server call's failure.
    std::optional<QString> other;
    // A transfer says what went wrong on the way, as the network layer described it.
    bool transferSaysWhy = false;
    // A request this computer withheld before sending says why (the port, and who holds it).
    bool withheldSaysWhy = false;
};

// The sentence may hold %1; the status is put in only when serverSentence uses the answer.
Answer words(int from, int to, QString sentence)
{
    return {from, to, Answer::Says::words, std::move(sentence)};
}
Answer words(int status, QString sentence)
{
    return words(status, status, std::move(sentence));
}
// Matches every status from 0 up, so an answer listed after it is reached only when the server
// sent no sentence or one over the limit. Answers that must win over the server's text have to
// stand before it.
Answer itsOwn(int longest = 0, bool inBytes = false)
{
    return {0, anyStatus, Answer::Says::itsOwn, {}, longest, inBytes};
}

// Rows are inserted by value, so a local Wording can be copied and altered for the next row
// without changing the one already stored. Every FailedOperation needs a row here, because
// wordingOf looks it up without a fallback.
QHash<FailedOperation, Wording> makeTable()
{
    using Op = FailedOperation;
    QHash<Op, Wording> table;

    Wording live;
    live.unreachable = QStringLiteral("Could not reach the server.");
    // A 401 shows the fixed sentence even when the server sent its own. A 500 shows the server's
    // text if there is one, otherwise "The server answered with an error (500)."
    live.answers = {words(401, QStringLiteral("Session expired \u2014 sign in again.")), itsOwn(),
                    words(0, anyStatus, QStringLiteral("The server answered with an error (%1)."))};
    live.signInFailed = QStringLiteral("Sign-in failed.");
    live.badOrigin = QStringLiteral("That address doesn't look right.");
    live.redirectRefused = QStringLiteral("The server redirected sign-in \u2014 refusing.");
    live.noSession = QStringLiteral("Sign-in returned no session. Nothing was saved.");
    live.unreadable = QStringLiteral("The server sent something this app couldn't read.");
    live.withheldSaysWhy = true;
    table.insert(Op::liveSession, live);

    // Starts as a copy of the live row, so later changes to `live` above reach this row and the
    // next one too.
    Wording roomSend = live;
    roomSend.withheldSaysWhy = false;
    roomSend.cancelled = QStringLiteral(
        "Sending was canceled before the room accepted the message. Your draft is still here.");
    table.insert(Op::roomSend, roomSend);

    Wording rooms = live;
    rooms.withheldSaysWhy = false;
    rooms.unreachable = QStringLiteral("Could not reach the server. Check the sidebar before trying again.");
    table.insert(Op::roomManagement, rooms);

    Wording upload;
    upload.unreachable = QStringLiteral("Check the connection and try again.");
    // With no catch-all after it, a 500 without a server sentence ends at `unreachable`, which is
    // worded to follow the name of the file.
    upload.answers = {itsOwn()};
    table.insert(Op::attachmentUpload, upload);

    Wording welcome;
    welcome.unreachable = QStringLiteral("Could not reach the server. Check the connection and try again.");
    // A 422 with the text "Too long." becomes "The request was not accepted. Too long." A 500
    // shows only the fixed sentence, and the server's text is left out.
    welcome.answers = {
        {400, 499, Answer::Says::wordsThenItsOwn, QStringLiteral("The request was not accepted.")},
        words(0, anyStatus, QStringLiteral("The server could not save your answer. Try again."))};
    welcome.redirectRefused = welcome.unreadable = QStringLiteral(
        "Tarsel could not confirm your answer. Check the conversation before answering again.");
    welcome.signInFailed = welcome.noSession = welcome.badOrigin =
        QStringLiteral("Sign in again before answering this question.");
    welcome.other = QStringLiteral("Tarsel could not send your answer. Try again.");
    table.insert(Op::welcomeAnswer, welcome);

    Wording password;
    password.unreachable = QStringLiteral("Could not reach the server.");
    // Shared by the three sign-in rows, each time ahead of itsOwn, so a 410 always gives this
    // advice.
    const Answer noPasswords = words(
        410, QStringLiteral("This server no longer accepts passwords. Turn on \u201cSign in with a code "
                            "sent to my email\u201d."));
    const Answer anyError = words(0, anyStatus, QStringLiteral("The server answered with an error (%1)."));
    password.answers = {noPasswords, words(401, QStringLiteral("Email or password is incorrect.")), itsOwn(),
                        anyError};
    password.signInFailed = QStringLiteral("Sign-in failed.");
    password.badOrigin = QStringLiteral("That server address doesn't look right.");
    password.redirectRefused = QStringLiteral("The server redirected sign-in \u2014 refusing for safety.");
    password.noSession =
        QStringLiteral("Sign-in returned no session \u2014 check the password and try again.");
    password.unreadable = QStringLiteral("The server sent something this app couldn't read.");
    table.insert(Op::signInPassword, password);

    // Keeps the password row's sentences except the answers and `noSession`, which speak of a code
    // instead of a password.
    Wording code = password;
    code.answers = {
        noPasswords,
        words(401, QStringLiteral("That code isn\u2019t right. Check the latest code and try again.")),
        itsOwn(), anyError};
    code.noSession = QStringLiteral("Sign-in returned no session \u2014 request a new code and try again.");
    table.insert(Op::signInEmailCode, code);

    Wording provider = password;
    const QString expired = QStringLiteral("That sign-in expired or was already used. Try again.");
    // The fixed answers for 400, 401, 404, 405 and 410 precede itsOwn, so the server's text
    // appears only for other statuses.
    provider.answers = {words(404, 405,
                              Platform::PlatformWords::local(QStringLiteral(
                                  "This server can\u2019t sign in the Mac app with Google yet. Use an email "
                                  "code instead."))),
                        words(400, 401, expired), noPasswords, itsOwn(), anyError};
    provider.noSession = expired;
    table.insert(Op::signInProvider, provider);

    // Builds the simplest row: the server's own sentence if it sent one, and the given sentence
    // for everything else, including a bare error status.
    const auto ownElse = [](QString unreachable) {
        Wording wording;
        wording.unreachable = std::move(unreachable);
        wording.answers = {itsOwn()};
        return wording;
    };
    const QString serverUnreachable =
        QStringLiteral("Tarsel couldn\u2019t reach the server. Check the connection and try again.");
    table.insert(Op::routines,
                 ownElse(QStringLiteral(
                     "Tarsel couldn\u2019t reach your routines. Check the connection and try again.")));
    table.insert(Op::webhooks,
                 ownElse(QStringLiteral(
                     "Tarsel couldn\u2019t reach your webhooks. Check the connection and try again.")));
    const QString vaultUnreachable =
        QStringLiteral("Tarsel couldn\u2019t reach the vault. Check that the server is running.");
    table.insert(Op::vaultAction, ownElse(vaultUnreachable));
    Wording vault = ownElse(vaultUnreachable);
    // Appended after itsOwn, so it words a 403 only when the server sent no sentence. The
    // `vaultAction` row, stored before this, lacks it.
    vault.answers.append(words(403, Platform::PlatformWords::local(QStringLiteral(
                                        "The vault is available when Tarsel\u2019s server runs "
                                        "on this Mac."))));
    table.insert(Op::vault, vault);
    table.insert(Op::usage, ownElse(serverUnreachable));
    table.insert(Op::accountSettings, ownElse(serverUnreachable));
    Wording feedback = ownElse(serverUnreachable);
    // These come after itsOwn, so here the server's text wins even for 429 and 401. Without it, a
    // 429 gets its own sentence and a 500 reads "Request failed (500)."
    feedback.answers.append(
        {words(429, QStringLiteral("Too many submissions \u2014 try again in a little while.")),
         words(401, QStringLiteral("Sign in to continue.")),
         words(0, anyStatus, QStringLiteral("Request failed (%1)."))});
    table.insert(Op::feedback, feedback);

    Wording browser;
    const QString notAccepted = QStringLiteral("The browser request was not accepted. Please retry.");
    browser.unreachable = QStringLiteral("The browser server could not be reached.");
    browser.answers = {itsOwn(), words(0, anyStatus, notAccepted)};
    browser.signInFailed = QStringLiteral("Sign in again to use Browser.");
    browser.badOrigin = QStringLiteral("The Tarsel server address is invalid.");
    browser.redirectRefused = QStringLiteral("The browser request was redirected and was stopped.");
    browser.noSession = QStringLiteral("Your Tarsel session has ended. Sign in again to use Browser.");
    browser.unreadable = QStringLiteral("The browser server returned an invalid response.");
    browser.cancelled = QStringLiteral("The browser request was cancelled.");
    browser.other = notAccepted;
    browser.transferSaysWhy = true;
    table.insert(Op::browser, browser);
    table.insert(
        Op::browserTakeover,
        ownElse(QStringLiteral("The browser didn\u2019t respond. Refresh the preview and try again.")));
    table.insert(Op::calendar, ownElse(QStringLiteral("Could not load Calendar. Please retry.")));

    const QString notRunning =
        QStringLiteral("Tarsel could not reach the server. Check that it is running, then try again.");
    const Answer notSaved =
        words(0, anyStatus, QStringLiteral("The server could not save this change (HTTP %1)."));
    const QString notReadable = QStringLiteral("The server sent an answer Tarsel could not read.");
    Wording providers;
    const QString providersSignIn =
        QStringLiteral("Your sign-in ended. Sign in again to manage model providers.");
    providers.unreachable = notRunning;
    // The server's text is shown up to 300 UTF-8 bytes, and never for 401, 403 or 429. A 500 with
    // 301 bytes of text falls through to "The server could not save this change (HTTP 500)."
    providers.answers = {
        words(401, providersSignIn),
        words(403, QStringLiteral("Only this server's owner can change its model providers.")),
        words(429, QStringLiteral("Too many attempts. Wait a minute and try again.")), itsOwn(300, true),
        notSaved};
    providers.noSession = providersSignIn;
    providers.badOrigin = providers.redirectRefused =
        QStringLiteral("The server address is not valid for provider setup.");
    providers.unreadable = notReadable;
    table.insert(Op::modelProviders, providers);

    Wording sharing;
    const QString sharingSignIn =
        QStringLiteral("Your sign-in ended. Sign in again to change what this server shares.");
    sharing.unreachable = notRunning;
    // The limit of 300 counts UTF-16 units here, not bytes as in the row for model providers.
    sharing.answers = {words(401, sharingSignIn), itsOwn(300), notSaved};
    sharing.noSession = sharingSignIn;
    sharing.unreadable = notReadable;
    table.insert(Op::serverSharing, sharing);

    table.insert(
        Op::mcpServers,
        ownElse(QStringLiteral(
            "Tarsel couldn\u2019t reach the MCP server settings. Check the connection and try again.")));
    table.insert(Op::teammateActivity,
                 ownElse(QStringLiteral("Tarsel couldn\u2019t load this teammate\u2019s "
                                        "activity. Check the connection and try again.")));
    table.insert(Op::teammateMemory,
                 ownElse(QStringLiteral("Tarsel couldn\u2019t reach this bot\u2019s memory. "
                                        "Check the connection and try again.")));
    table.insert(Op::worktreeReview,
                 ownElse(QStringLiteral("Tarsel couldn\u2019t reach this task\u2019s "
                                        "worktree. Check the connection and try again.")));
    return table;
}

// The table is built once, on the first call, and never changes afterwards, so the returned
// reference stays valid for later use.
const Wording &wordingOf(FailedOperation operation)
{
    static const QHash<FailedOperation, Wording> table = makeTable();
    const auto found = table.constFind(operation);
    // Q_ASSERT is normally compiled out of release builds, so a new operation must get its row in
    // makeTable before anything asks for it.
    Q_ASSERT(found != table.cend());
    return *found;
}

// The server's own sentence, when it sent one that fits.
std::optional<QString> ownSentence(const TransportFailure &failure, const Answer &answer)
{
    // An empty message counts as none, so the person never sees a blank sentence.
    if (!failure.message || failure.message->isEmpty())
        return std::nullopt;
    if (answer.longest > 0) {
        const qsizetype length = answer.longestInBytes
                                     ? ZuzodozizOrir::UnicodeText::utf8Length(*failure.message)
                                     : failure.message->size();
        // A sentence over the limit is dropped whole, not cut short; one of exactly the limit is
        // still shown.
        if (length > answer.longest)
            return std::nullopt;
    }
    return failure.message;
}

QString serverSentence(const Wording &wording, const TransportFailure &failure)
{
    // The first answer in range normally ends the search; only itsOwn without a usable sentence
    // lets it go on.
    for (const Answer &answer : wording.answers) {
        if (failure.status < answer.from || failure.status > answer.to)
            continue;
        const std::optional<QString> own = ownSentence(failure, answer);
        switch (answer.says) {
        case Answer::Says::words:
            // QString::arg prints a warning when the text has no place marker, so it is called
            // only for sentences that hold %1.
            return answer.words.contains(QLatin1String("%1")) ? answer.words.arg(failure.status)
                                                              : answer.words;
        case Answer::Says::itsOwn:
            if (own)
                return *own;
            // Continues the loop, not the switch: the next answer in the row gets its turn.
            continue;
        case Answer::Says::wordsThenItsOwn:
            return own ? answer.words + u' ' + *own : answer.words;
        }
    }
    // Reached when no range holds the status, or when the only matching answers were itsOwn
    // without a usable sentence.
    return wording.unreachable;
}

} // namespace

QString failureSentence(FailedOperation operation, const std::optional<TransportFailure> &failure)
{
    const Wording &wording = wordingOf(operation);
    // Only the rows for the welcome answer and the browser set `other`; elsewhere such an
    // exception reads like an unreachable server.
    if (!failure)
        return wording.other.value_or(wording.unreachable);
    using Kind = TransportFailure::Kind;
    switch (failure->kind) {
    case Kind::server:
        return serverSentence(wording, *failure);
    case Kind::signInFailed:
        return wording.signInFailed.value_or(wording.unreachable);
    case Kind::badOrigin:
        return wording.badOrigin.value_or(wording.unreachable);
    case Kind::redirectRefused:
        return wording.redirectRefused.value_or(wording.unreachable);
    case Kind::noSession:
        return wording.noSession.value_or(wording.unreachable);
    case Kind::unreadable:
        return wording.unreadable.value_or(wording.unreachable);
    case Kind::cancelled:
        return wording.cancelled.value_or(wording.unreachable);
    case Kind::transfer:
        // Applies only to rows that ask for it, and needs a message that is not empty, so a
        // transfer failure without a description still gets a sentence.
        if (wording.transferSaysWhy && failure->message && !failure->message->isEmpty())
            return *failure->message;
        return wording.unreachable;
    }
    // Covers a kind value that no case names. With no default in the switch, compilers can still
    // warn about a kind left out.
    return wording.unreachable;
}

QString failureSentence(FailedOperation operation, const std::exception_ptr &error)
{
    // The test for null must come first, because rethrowing a null exception_ptr is undefined
    // behaviour.
    if (error && wordingOf(operation).withheldSaysWhy) {
        // An exception_ptr does not reveal its type, so it is thrown again here to see whether it
        // is a WithheldRequest. Any other exception is swallowed, but `error` still holds it for
        // the conversion below.
        try {
            std::rethrow_exception(error);
        } catch (const WithheldRequest &withheld) {
            return withheld.message();
        } catch (...) {
        }
    }
    // A withheld request also arrives here when its row does not show the reason, and is then
    // worded like any other failure.
    return failureSentence(operation, TransportFailure::from(error));
}

} // namespace TarselMacCore
