/*
 * Carries out a phone's actions from the command line: answering approvals, sending messages,
 * publishing a fleet glance, passing on shared text and talking to one teammate. Commands that
 * need the computer load a client through the given loader, read a fresh CompanionState and
 * resolve the conversation from it. To act, they bind a coordinator to a new session id, enter the
 * conversation for a lease, submit with that lease and block until the action is no longer in
 * flight. Coordinators read the state by reference, so it must outlive them. Drafts, the glance
 * and staged shares persist in one folder between runs.
 */
#include "PhoneActions.h"

#include "ZuzodozizOrir/Approvals/ApprovalActionCoordinator.h"
#include "ZuzodozizOrir/CompanionClient/CompanionApprovals.h"
#include "ZuzodozizOrir/CompanionClient/CompanionReads.h"
#include "ZuzodozizOrir/Composer/ComposerCoordinator.h"
#include "ZuzodozizOrir/Fleet/FleetMood.h"
#include "ZuzodozizOrir/Fleet/FleetSnapshot.h"
#include "ZuzodozizOrir/Share/ShareIntake.h"
#include "ZuzodozizOrir/Share/ShareStaging.h"
#include "ZuzodozizOrir/Store/CompanionState.h"
#include "ZuzodozizOrir/Voice/Walkie.h"
#include "ZuzodozizOrir/WatchHandoff/KeyValueStore.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

using namespace ZuzodozizOrir;

namespace PhoneActions {

namespace {

// A failure the tool describes itself; main prints it.
struct Failure : std::runtime_error {
    // The sentence is stored as UTF-8, so names with non-ASCII letters survive in what().
    explicit Failure(const QString &sentence)
        : std::runtime_error(sentence.toStdString())
    {
    }
};

// How long one confirmed action may take before it is reported as unconfirmed.
constexpr auto actionTimeout = std::chrono::seconds(30);
// Both coordinators get this limit, but their constructors take it and actionTimeout in opposite
// orders, so check the order when copying a call.
constexpr int maximumContexts = 4;

// The phone's own folder, user-only, beside the quick replies.
QString phoneFolder()
{
    // GenericDataLocation belongs to no single program, so the folder adds its own name. The
    // permissions are applied again on each call, and the execute bit is what lets the owner enter
    // the folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/tarsel-phone");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

QString groupStorePath()
{
    return phoneFolder() + QStringLiteral("/group.com.tarsel.companion.json");
}

QString draftsPath()
{
    return phoneFolder() + QStringLiteral("/drafts.json");
}

QString shareInbox()
{
    // The reading side calls this too, so routing before anything was shared lists an empty folder
    // instead of a missing one.
    const QString folder = phoneFolder() + u'/' + ShareStaging::directoryName;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// The computer's teammates and rooms with the latest messages of each conversation, read afresh, as the
// link session loads them.
QCoro::Task<CompanionState> loadState(CompanionClient client)
{
    // The client is a by-value parameter, so the coroutine frame keeps its own copy while it is
    // suspended here.
    auto reading = CompanionReads::fleetIn(client, 100);
    const Fleet fleet = co_await std::move(reading);
    CompanionState state;
    state.hydrate(fleet);
    co_return state;
}

// A conversation named by a teammate's or room's id, name or thread.
ComposerContext contextFor(const CompanionState &state, const QUuid &session, const QString &name)
{
    // The first exact match wins, and teammates are tried before rooms. If a teammate and a room
    // are both called Ada, "Ada" means the teammate, and the room has to be named by its id or
    // thread. Approve passes a thread id through the same lookup.
    for (const Bot &bot : state.bots) {
        if (bot.id == name || bot.name == name || bot.threadId == name)
            return {session, {ComposerTarget::Kind::bot, bot.id, bot.threadId}};
    }
    for (const Room &room : state.rooms) {
        if (room.id == name || room.name == name || room.threadId == name)
            return {session, {ComposerTarget::Kind::room, room.id, room.threadId}};
    }
    throw Failure(QStringLiteral("No teammate or room is called ") + name +
                  QStringLiteral(". See: phone-companion fleet"));
}

QString conversationName(const CompanionState &state, const ComposerContext &context)
{
    // An owner that is neither a known teammate nor a known room is shown by its raw id.
    if (const Bot *bot = state.bot(context.target.ownerId))
        return bot->name;
    for (const Room &room : state.rooms) {
        if (room.id == context.target.ownerId)
            return room.name;
    }
    return context.target.ownerId;
}

// Runs the event loop until `done` holds or the limit passes; `signal` says when to look again.
template <typename Source, typename Signal>
void waitUntil(const std::function<bool()> &done, Source *source, Signal signal)
{
    // Each signal only ends the current exec(); the loop below then asks `done` again. The limit
    // is 35 seconds, five more than actionTimeout, so a coordinator's own timeout can report
    // first. Using the loop as context object drops the connection and the timer with it, so
    // neither lambda can run after its captured locals are gone.
    QEventLoop loop;
    bool timedOut = false;
    QObject::connect(source, signal, &loop, [&loop] { loop.quit(); });
    QTimer::singleShot(actionTimeout + std::chrono::seconds(5), &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    // `done` is tested before the first exec(), so an action that finished inside submit does not
    // wait for a signal already emitted. After a timeout this returns with `done` still false, so
    // callers must check the result again.
    while (!done() && !timedOut)
        loop.exec();
}

QString storedDraft(const QString &conversation)
{
    // A conversation without a stored draft gives an empty string, the same as an emptied draft.
    return QString::fromUtf8(JsonFileKeyValueStore(draftsPath()).value(conversation).value_or(QByteArray()));
}

void saveDraft(const QString &conversation, const QString &text)
{
    // Empty text removes the key, so the file holds only conversations with something written.
    JsonFileKeyValueStore drafts(draftsPath());
    if (text.isEmpty())
        drafts.remove(conversation);
    else
        drafts.setValue(conversation, text.toUtf8());
}

// The composer of one conversation on screen, holding the draft this tool keeps between runs.
struct Composer {
    ComposerCoordinator coordinator;
    ComposerContext context;
    ComposerViewLease lease;

    // `state` is captured by reference and must outlive this object. The session must be the one
    // inside `to`. The order matters: the transport is bound and the coordinator put in the
    // foreground before enter() hands out the lease that edit and submit need.
    Composer(const CompanionState &state, const CompanionClient &client, const QUuid &session,
             ComposerContext to)
        : coordinator([&state]() -> const CompanionState & { return state; }, maximumContexts, actionTimeout,
                      ComposerCoordinator::systemTimer())
        , context(std::move(to))
    {
        coordinator.bind(session, std::make_shared<CompanionActionsTransport>(client));
        coordinator.setForeground(true);
        lease = coordinator.enter(context);
        const QString kept = storedDraft(context.target.ownerId);
        if (!kept.isEmpty())
            coordinator.edit(kept, context, lease);
    }
    // Saves whatever the coordinator holds at the end, on a normal return and also when a Failure
    // unwinds the caller, so text that was refused is still there for the next run.
    ~Composer() { saveDraft(context.target.ownerId, coordinator.draft(context).text); }
};

} // namespace

QCoro::Task<int> approvals(ClientLoader paired, QStringList, Out out)
{
    auto loading = paired();
    const CompanionClient client = co_await std::move(loading);
    auto reading = loadState(client);
    const CompanionState state = co_await std::move(reading);
    const QList<CompanionState::PendingApproval> pending = state.pendingApprovals();
    if (pending.isEmpty())
        out(QStringLiteral("No approval is waiting."));
    for (const CompanionState::PendingApproval &item : pending) {
        // The card is dereferenced without a test, which relies on pendingApprovals() listing only
        // messages that carry one.
        const OptionCard &card = *item.message.card;
        QString who = item.threadId;
        if (const Bot *bot = state.botForThread(item.threadId))
            who = bot->name;
        out(item.message.id + QStringLiteral("  ") + who + QStringLiteral(": ") + card.title +
            (card.subtitle.isEmpty() ? QString() : QStringLiteral(" (") + card.subtitle + u')'));
        QStringList choices = card.options;
        // This extra choice is offered only when the card has both a tool and an allow key. Its
        // wording has to stay one that approve recognises as an always-allow option.
        if (card.tool && card.allowKey)
            choices << QStringLiteral("Always allow");
        out(QStringLiteral("    choices: ") + choices.join(QStringLiteral(" | ")));
    }
    co_return 0;
}

QCoro::Task<int> approve(ClientLoader paired, QStringList args, Out out)
{
    // Exactly two arguments are taken, so a choice of several words must be quoted in the shell,
    // as in "Always allow".
    if (args.size() != 2)
        throw Failure(
            QStringLiteral("usage: phone-companion approve CARD CHOICE   (see: phone-companion approvals)"));
    const QString cardId = args.at(0), label = args.at(1);
    auto loading = paired();
    const CompanionClient client = co_await std::move(loading);
    auto reading = loadState(client);
    const CompanionState state = co_await std::move(reading);

    std::optional<CompanionState::PendingApproval> found;
    // The match is copied out because the list is a temporary that ends with the loop.
    for (const CompanionState::PendingApproval &item : state.pendingApprovals()) {
        if (item.message.id == cardId)
            found = item;
    }
    if (!found)
        throw Failure(QStringLiteral("No open approval card has the id ") + cardId +
                      QStringLiteral(". See: phone-companion approvals"));

    // This id ties the context to the binding below; the two must carry the same one.
    const QUuid session = QUuid::createUuid();
    const ComposerContext context = contextFor(state, session, found->threadId);
    ApprovalActionCoordinator coordinator([&state]() -> const CompanionState & { return state; },
                                          actionTimeout, maximumContexts, ComposerCoordinator::systemTimer());
    coordinator.bind(session, std::make_shared<CompanionActionsTransport>(client));
    coordinator.setForeground(true);
    const ApprovalViewLease lease = coordinator.enter(context);
    const std::optional<ApprovalReference> reference = coordinator.reference(context, found->message);
    if (!reference)
        throw Failure(ApprovalError(ApprovalError::Kind::invalidReference).description());
    // The card's own choices, and the two the phone offers beside them: "Always allow" when the request
    // names a step to allow, and "Allow once" for its allow choice.
    std::optional<ApprovalAction> action = ApprovalContract::action(label, *reference);
    // These fallbacks run only when the label matched none of the card's own choices, so a card's
    // own option keeps priority over the phone's wording.
    if (!action && ApprovalContract::isAlwaysAllowOption(label) && coordinator.canAlwaysAllow(*reference))
        action = ApprovalAction::alwaysAllow();
    if (!action && ApprovalContract::literal(label, "allow once") &&
        ApprovalContract::allows(ApprovalAction::allow(), *reference))
        action = ApprovalAction::allow();
    if (!action)
        throw Failure(QStringLiteral("That card has no choice \"") + label +
                      QStringLiteral("\". Its choices: ") + reference->options.join(QStringLiteral(" | ")));
    if (!coordinator.submit(*reference, *action, lease))
        throw Failure(
            QStringLiteral("This answer cannot be sent now. Check the conversation before choosing again."));
    const ApprovalActionKey key = reference->key();
    // An action that reports back early ends the wait at once. On the time limit the state read
    // next may still be in flight, which the return value accounts for.
    waitUntil([&] { return !coordinator.actions().value(key).inFlight; }, &coordinator,
              &ApprovalActionCoordinator::actionChanged);
    const ApprovalActionState result = coordinator.actions().value(key);
    out(result.message.value_or(QStringLiteral("Check the conversation before choosing again.")));
    // Success needs both a settled phase and nothing in flight; other endings give 1 after their
    // message is printed.
    co_return result.phase == ApprovalActionPhase::settled && !result.inFlight ? 0 : 1;
}

QCoro::Task<int> send(ClientLoader paired, QStringList args, Out out)
{
    if (args.isEmpty())
        throw Failure(
            QStringLiteral("usage: phone-companion send CONVERSATION [TEXT]   (without TEXT: the draft)"));
    const QString name = args.takeFirst();
    auto loading = paired();
    const CompanionClient client = co_await std::move(loading);
    auto reading = loadState(client);
    const CompanionState state = co_await std::move(reading);
    const QUuid session = QUuid::createUuid();
    Composer composer(state, client, session, contextFor(state, session, name));
    // Remaining words are joined by single spaces, so `send Ada hello there` submits "hello
    // there". With no words left, the draft restored by Composer is what gets sent.
    if (!args.isEmpty())
        composer.coordinator.edit(args.join(u' '), composer.context, composer.lease);
    // Taken before submit, so the closing line can report the words sent whatever happens to the
    // draft afterwards.
    const QString text = composer.coordinator.draft(composer.context).text;
    if (!composer.coordinator.submit(composer.context, composer.lease)) {
        const ComposerDraft draft = composer.coordinator.draft(composer.context);
        // The coordinator's own message comes first. Without one, whitespace-only text is reported
        // as nothing to send, and other text as not sendable now.
        throw Failure(draft.message.value_or(text.trimmed().isEmpty()
                                                 ? QStringLiteral("There is nothing to send.")
                                                 : QStringLiteral("This message cannot be sent now.")));
    }
    waitUntil([&] { return !composer.coordinator.draft(composer.context).inFlight; }, &composer.coordinator,
              &ComposerCoordinator::draftChanged);
    const ComposerDraft draft = composer.coordinator.draft(composer.context);
    // A draft still in flight means the wait ran out; a message means the coordinator has
    // something to report. Both count as not confirmed and return 1.
    if (draft.inFlight || draft.message) {
        out(draft.message.value_or(ComposerCoordinator::recoveryMessage));
        co_return 1;
    }
    out(QStringLiteral("Sent to ") + conversationName(state, composer.context) + QStringLiteral(": ") + text);
    co_return 0;
}

QCoro::Task<int> glance(ClientLoader paired, QStringList args, Out out)
{
    JsonFileKeyValueStore group(groupStorePath());
    // Reading uses the stored snapshot alone and returns before the client is loaded, so it needs
    // no connection.
    if (args.contains(QStringLiteral("--read"))) {
        // What a widget or the watch sees: only a snapshot younger than its freshness limit.
        const auto snapshot = FleetSnapshotStore::readFresh(QDateTime::currentDateTimeUtc(), &group);
        if (!snapshot) {
            out(QStringLiteral("No fresh fleet glance. Publish one with: phone-companion glance"));
            co_return 1;
        }
        out(snapshot->moodLabel + QStringLiteral(" (") + snapshot->moodState +
            QStringLiteral(", %1 waiting)").arg(snapshot->pendingApprovalCount));
        for (const FleetBotSnapshot &bot : snapshot->bots)
            out(QStringLiteral("  ") + bot.name + QStringLiteral(": ") + bot.state +
                (bot.line.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + bot.line));
        co_return 0;
    }
    auto loading = paired();
    const CompanionClient client = co_await std::move(loading);
    auto reading = loadState(client);
    const CompanionState state = co_await std::move(reading);
    const QList<FleetUpdate> updates = fleetUpdates(state);
    int approvals = 0, working = 0, unread = 0;
    for (const FleetUpdate &update : updates) {
        // Each comparison adds 1 or 0. Two updates that need you and one working give 2, 1 and 0.
        approvals += update.kind == FleetUpdate::Kind::needsYou;
        working += update.kind == FleetUpdate::Kind::working;
        unread += update.kind == FleetUpdate::Kind::toReview;
    }
    const FleetMood mood = FleetMood::from(false, approvals, working, unread);
    FleetSnapshotStore::publish(fleetSnapshot(state, mood, QDateTime::currentDateTimeUtc()), &group);
    out(mood.label() + QStringLiteral(" \u2014 ") + mood.spoken());
    // Indexed by the numeric value of FleetUpdate::Kind, so these strings must follow the order of
    // its enumerators, and a new kind needs an entry here.
    static const char *kinds[] = {"needs you", "working", "to review"};
    for (const FleetUpdate &update : updates) {
        QString who = update.threadId;
        if (const Bot *bot = state.botForThread(update.threadId))
            who = bot->name;
        else if (const Room *room = state.roomForThread(update.threadId))
            who = room->name;
        out(QStringLiteral("  [") + QString::fromLatin1(kinds[int(update.kind)]) + QStringLiteral("] ") +
            who + QStringLiteral(": ") + update.line);
    }
    out(QStringLiteral("Published for the widget and the watch."));
    co_return 0;
}

namespace {

ShareExtensionOutcome outcomeOf(ShareStaging::PreparationFailureKind kind)
{
    // There is no default label, so a compiler can warn when a new kind is not handled. The last
    // two kinds have no outcome of their own and end as failed.
    switch (kind) {
    case ShareStaging::PreparationFailureKind::unsupported:
        return ShareExtensionOutcome::unsupported;
    case ShareStaging::PreparationFailureKind::empty:
        return ShareExtensionOutcome::empty;
    case ShareStaging::PreparationFailureKind::tooLarge:
        return ShareExtensionOutcome::tooLarge;
    case ShareStaging::PreparationFailureKind::tooManyCandidates:
    case ShareStaging::PreparationFailureKind::bundleTooLarge:
        break;
    }
    return ShareExtensionOutcome::failed;
}

// The share sheet: prepare the share and leave it in the inbox for the app.
int stage(bool link, const QString &text, const Out &out)
{
    // Exactly one of the two flags is true: text gives true, false and a link gives false, true.
    const StagedShare staged{
        QUuid::createUuid(), !link, link, QDateTime::currentDateTimeUtc(), {text.toUtf8()}};
    const auto prepared = ShareStaging::prepareForIntake(staged);
    ShareExtensionOutcome outcome = ShareExtensionOutcome::saved;
    if (const auto *failure = std::get_if<ShareStaging::PreparationFailure>(&prepared)) {
        outcome = outcomeOf(failure->kind);
    } else {
        // QSaveFile writes to a temporary file and renames it on commit, so a route running at the
        // same time cannot pick up half a share under its final name.
        QSaveFile file(shareInbox() + u'/' + ShareStaging::filename(staged.id));
        // The order is deliberate: permissions are narrowed before any content is written, and a
        // short write stops the chain before commit. Without a commit, the temporary file is
        // discarded.
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
            file.write(std::get<QByteArray>(prepared)) != std::get<QByteArray>(prepared).size() ||
            !file.commit())
            outcome = ShareExtensionOutcome::failed;
    }
    out(title(outcome));
    out(message(outcome));
    return outcome == ShareExtensionOutcome::saved ? 0 : 1;
}

} // namespace

QCoro::Task<int> share(ClientLoader paired, QStringList args, Out out)
{
    // When several options are given, --text wins over --url and --url over --route. The first two
    // only write to the inbox and never load the client.
    const qsizetype textAt = args.indexOf(QStringLiteral("--text")),
                    urlAt = args.indexOf(QStringLiteral("--url")),
                    routeAt = args.indexOf(QStringLiteral("--route"));
    const auto valueAt = [&](qsizetype at) {
        if (at + 1 >= args.size())
            throw Failure(args.at(at) + QStringLiteral(" needs a value."));
        return args.at(at + 1);
    };
    if (textAt >= 0)
        co_return stage(false, valueAt(textAt), out);
    if (urlAt >= 0)
        co_return stage(true, valueAt(urlAt), out);
    if (routeAt < 0)
        throw Failure(
            QStringLiteral("usage: phone-companion share --text TEXT | --url URL | --route CONVERSATION"));

    // The app: take what the share sheet left into the conversation's draft. Nothing is sent here.
    const QString name = valueAt(routeAt);
    auto loading = paired();
    const CompanionClient client = co_await std::move(loading);
    auto reading = loadState(client);
    const CompanionState state = co_await std::move(reading);
    const QUuid session = QUuid::createUuid();
    // Delivered shares are added through this composer, and its destructor stores the resulting
    // draft for a later send.
    Composer composer(state, client, session, contextFor(state, session, name));
    ShareIntake intake([&state]() -> const CompanionState & { return state; }, ShareLimits::capacity,
                       ShareLimits::maximumBytes);
    intake.bind(session);

    const QDir inbox(shareInbox());
    struct Staged {
        QString path;
        StagedShare share;
    };
    QList<Staged> staged;
    for (const QString &file : inbox.entryList(QDir::Files)) {
        if (!ShareStaging::stagedId(file))
            continue; // not a name this side writes: never read
        QFile reader(inbox.filePath(file));
        if (!reader.open(QIODevice::ReadOnly))
            continue;
        // Reading one byte past the limit makes an oversized file visible as too long; cut at the
        // limit, it could pass for a complete one. Files that do not decode are skipped and stay
        // in the inbox.
        const auto decoded = ShareStaging::decode(reader.read(ShareStaging::maximumBundleBytes + 1),
                                                  ShareStaging::maximumBundleBytes);
        if (decoded)
            staged.append({inbox.filePath(file), *decoded});
    }
    // Directory order follows the file names, not arrival, so the shares are sorted to deliver the
    // oldest first.
    std::sort(staged.begin(), staged.end(),
              [](const Staged &a, const Staged &b) { return a.share.receivedAt < b.share.receivedAt; });
    int taken = 0;
    for (const Staged &item : std::as_const(staged)) {
        const auto received =
            intake.receive(ShareStaging::payload(item.share), item.share.receivedAt, item.share.id);
        // A share that is rejected here or cannot be delivered below keeps its file, so a later
        // route can try it again.
        if (const auto *rejection = std::get_if<ShareRejection>(&received)) {
            out(rejection->reason());
            continue;
        }
        if (!intake.deliver(item.share.id, composer.context, composer.coordinator, composer.lease)) {
            out(ShareRejection{ShareRejection::Kind::targetUnavailable}.reason());
            continue;
        }
        // Removed only after delivery succeeded, so a share leaves the inbox once the draft has
        // taken it.
        QFile::remove(item.path);
        ++taken;
    }
    if (taken == 0) {
        out(QStringLiteral("No shared text is waiting."));
        co_return 1;
    }
    out(QStringLiteral("Draft for ") + conversationName(state, composer.context) + QStringLiteral(": ") +
        composer.coordinator.draft(composer.context).text);
    out(QStringLiteral("Nothing is sent until: phone-companion send ") + name);
    co_return 0;
}

namespace {

// The value after `name`, taken out of the arguments; empty when the option is absent.
QString takeValue(QStringList &args, const QString &name)
{
    // Name and value leave the list together: Ada --say hi --wait 30 becomes Ada --wait 30, then
    // Ada. An option given with an empty value looks the same as an absent one.
    const qsizetype at = args.indexOf(name);
    if (at < 0)
        return {};
    if (at + 1 >= args.size())
        throw Failure(name + QStringLiteral(" needs a value."));
    const QString value = args.at(at + 1);
    args.remove(at, 2);
    return value;
}

} // namespace

// Push-to-talk with one teammate: what its screen shows and what it reads aloud. With --say the words go
// to the teammate as if spoken, and the tool waits for the reply to read.
QCoro::Task<int> walkie(ClientLoader paired, QStringList args, Out out)
{
    const QString said = takeValue(args, QStringLiteral("--say"));
    const QString waitText = takeValue(args, QStringLiteral("--wait"));
    bool ok = true;
    const int waitSeconds = waitText.isEmpty() ? 90 : waitText.toInt(&ok);
    // With both options taken out, exactly the teammate must remain. Waits that are not numbers or
    // are below 1 are refused; without --wait the limit is 90 seconds.
    if (args.size() != 1 || !ok || waitSeconds < 1)
        throw Failure(QStringLiteral("usage: phone-companion walkie TEAMMATE [--say TEXT] [--wait SECONDS]"));
    auto loading = paired();
    const CompanionClient client = co_await std::move(loading);
    auto reading = loadState(client);
    CompanionState state = co_await std::move(reading);
    const QUuid session = QUuid::createUuid();
    const ComposerContext context = contextFor(state, session, args.first());
    if (context.target.kind != ComposerTarget::Kind::bot)
        throw Failure(QStringLiteral("Walkie talks with one teammate, not a room."));
    const QString botId = context.target.ownerId;
    const QString threadId = context.target.threadId;

    std::optional<QString> spokenLast;
    if (!said.trimmed().isEmpty()) {
        // The id of the last message is noted before sending, as the mark after which a reply
        // counts. An empty transcript leaves it unset.
        const QList<Message> before = state.visibleTranscript(threadId);
        if (!before.isEmpty())
            spokenLast = before.last().id; // only a reply after the words counts
        {
            // The inner block ends the composer before the polling below replaces `state`, which
            // the coordinator reads by reference.
            Composer composer(state, client, session, context);
            composer.coordinator.edit(said, composer.context, composer.lease);
            if (!composer.coordinator.submit(composer.context, composer.lease))
                throw Failure(composer.coordinator.draft(composer.context)
                                  .message.value_or(QStringLiteral("This message cannot be sent now.")));
            waitUntil([&] { return !composer.coordinator.draft(composer.context).inFlight; },
                      &composer.coordinator, &ComposerCoordinator::draftChanged);
            const ComposerDraft draft = composer.coordinator.draft(composer.context);
            if (draft.inFlight || draft.message) {
                out(draft.message.value_or(ComposerCoordinator::recoveryMessage));
                co_return 1;
            }
        }
        out(QStringLiteral("you: ") + said.trimmed());
        // The reply is read once the teammate has finished it.
        const QDateTime deadline = QDateTime::currentDateTimeUtc().addSecs(waitSeconds);
        // Each round looks for a finished reply, then for a teammate waiting on you, and only then
        // at the deadline, so a reply found by the last read still counts. After the deadline the
        // status and any quote are still printed.
        for (;;) {
            // Looked up in every round because assigning a new state invalidates the old pointer.
            // An absent busy flag counts as not busy.
            const Bot *bot = state.bot(botId);
            if (bot && !bot->busy.value_or(false) &&
                Walkie::nextSpeakable(state.visibleTranscript(threadId), spokenLast))
                break;
            if (bot && Walkie::status(*bot, state) == Walkie::Status::waitingOnYou)
                break;
            if (QDateTime::currentDateTimeUtc() >= deadline) {
                out(QStringLiteral("No reply yet."));
                break;
            }
            // Suspends the coroutine for half a second instead of blocking, so the event loop
            // keeps running between reads.
            co_await QCoro::sleepFor(std::chrono::milliseconds(500));
            auto again = loadState(client);
            state = co_await std::move(again);
        }
    }

    const Bot *bot = state.bot(botId);
    if (!bot)
        throw Failure(QStringLiteral("The teammate is gone."));
    out(QStringLiteral("status: ") + Walkie::statusLine(Walkie::status(*bot, state)));
    if (const auto quote = Walkie::quote(*bot, state, std::nullopt))
        out(QStringLiteral("quote: ") + quote->text + (quote->live ? QStringLiteral(" (live)") : QString()));
    const auto reply = Walkie::nextSpeakable(state.visibleTranscript(threadId), spokenLast);
    // No reply and a reply with nothing left to read aloud both give an empty string, so they
    // share one output line.
    const QString spoken = reply ? Walkie::spokenText(reply->text.value_or(QString())) : QString();
    out(spoken.isEmpty() ? QStringLiteral("Nothing new to speak.") : QStringLiteral("speak: ") + spoken);
    co_return 0;
}

} // namespace PhoneActions
