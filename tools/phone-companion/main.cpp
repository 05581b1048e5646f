// phone-companion: the phone's side of the companion link, from a terminal. It pairs with a running
// computer from its pairing link (or a screenshot of its QR code), reads conversations, follows the event
// stream, shows storage status, moves to a new address of the same computer, stages a watch credential or
// a migration, plays the phone-watch hand-off with both ends in this process, and unpairs itself.
//
// Token, connection and journals live in the keyring (service "Tarsel phone tool"); a token is never
// printed or written to a file. A failure prints its sentence and exits non-zero.
#include "PhoneActions.h"
#include "PhoneCallCommands.h"
#include "PhoneMemory.h"
#include "PhoneQuickReplies.h"
#include "PhoneToolStore.h"

#include "Platform/Keychain.h"
#include "Platform/PlatformWords.h"
#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"
#include "ZuzodozizOrir/CompanionClient/CompanionLinkSession.h"
#include "ZuzodozizOrir/CompanionClient/CompanionPairing.h"
#include "ZuzodozizOrir/CompanionClient/CompanionReads.h"
#include "ZuzodozizOrir/CompanionClient/CompanionRediscovery.h"
#include "ZuzodozizOrir/CompanionClient/CompanionStatusReads.h"
#include "ZuzodozizOrir/CompanionClient/DeviceCredentials.h"
#include "ZuzodozizOrir/CompanionClient/SelfRevoke.h"
#include "ZuzodozizOrir/CompanionLink/CompanionTokens.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/WatchHandoff/HandoffChannel.h"
#include "ZuzodozizOrir/WatchHandoff/PendingUnpairJournal.h"
#include "ZuzodozizOrir/WatchHandoff/PhoneGenerationAllocator.h"
#include "ZuzodozizOrir/WatchHandoff/WatchHandoffOrdering.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <cstdio>

using namespace ZuzodozizOrir;
namespace Store = PhoneToolStore;

namespace {

// Printed by dispatch on stderr when the command is missing or unknown, followed by the usage
// texts of PhoneCallCommands and PhoneMemory, which is why welcome, call, calendar and memory are
// not listed here. The text is not derived from the command table, so a command added there needs
// its line here by hand.
const char usage[] =
    "usage: phone-companion [--kind ios|watch|hardware] COMMAND\n"
    "  pair LINK | pair --qr FILE.png [--name NAME]   pair with the computer of a pairing link\n"
    "  status                                         the saved computer and whether it answers\n"
    "  fleet                                          teammates and rooms\n"
    "  history THREAD [--before ID] [--limit N]       one page of a conversation\n"
    "  follow [--since CURSOR] [--screens] [--for SECONDS] [--messages N]\n"
    "  export THREAD --format md|json --out DIR [--force]\n"
    "  storage                                        where the workspace is kept and backed up\n"
    "  rediscover --candidate ADDRESS...              find the computer at a new address\n"
    "  watch-child                                    stage a credential for a watch\n"
    "  migrate [--watch]                              move this pairing to fresh credentials\n"
    "  handoff                                        hand the pairing to a watch and withdraw it (both ends "
    "here)\n"
    "  unpair                                         withdraw this device from the computer and forget it\n"
    "  forget                                         forget the pairing here only\n"
    "  quick [--add TITLE PROMPT [--icon NAME] | --remove ID | --reset]   the quick-reply chips\n"
    "  approvals                                      the approval cards waiting for an answer\n"
    "  approve CARD CHOICE                            answer a card; reports once the computer confirmed\n"
    "  send CONVERSATION [TEXT]                       send TEXT (or the draft); reports once confirmed\n"
    "  glance [--read]                                publish the fleet glance, or read it as a widget does\n"
    "  share --text TEXT | --url URL | --route CONVERSATION   stage a share, or take it into a draft\n"
    "  walkie TEAMMATE [--say TEXT] [--wait SECONDS]          push-to-talk: status, quote, reply to speak\n";

// The tool's single way to stdout; it is also handed as a callback to the command modules. Each
// line goes through PlatformWords::local first. The flush matters when stdout is a pipe or a file:
// it is then block-buffered, and follow would show nothing for a long time.
void out(const QString &line)
{
    std::fprintf(stdout, "%s\n", qUtf8Printable(Platform::PlatformWords::local(line)));
    std::fflush(stdout);
}

// Raised for a failure the tool describes itself.
struct ToolFailure {
    // Printed as it stands by runAndExit, so it has to be a whole sentence for the user. The
    // struct does not derive from std::exception and therefore needs its own catch there.
    QString sentence;
};

// Takes the first occurrence of an option and its value out of args, so that what remains is
// positional. Commands read their options first and only then args.value(0). With [T1, --limit,
// 5], reading --limit returns "5" and leaves [T1]. An absent option gives an empty string; an
// option at the very end throws.
QString optionValue(QStringList &args, const QString &name)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0)
        return {};
    if (at + 1 >= args.size())
        throw ToolFailure{name + QStringLiteral(" needs a value.")};
    const QString value = args.at(at + 1);
    args.remove(at, 2);
    return value;
}

// Removes each occurrence of the switch, so a repeated one is not left behind to be mistaken for a
// positional argument.
bool flag(QStringList &args, const QString &name)
{
    return args.removeAll(name) > 0;
}

// Collects a repeatable option by calling optionValue until it returns empty: --candidate a
// --candidate b gives [a, b] and leaves neither in args. An empty value also ends the loop, and
// later occurrences then stay in args.
QStringList optionValues(QStringList &args, const QString &name)
{
    QStringList values;
    for (QString value = optionValue(args, name); !value.isEmpty(); value = optionValue(args, name))
        values << value;
    return values;
}

// Path given to the key-value store behind the watch's end of handoff. GenericDataLocation has no
// application part of its own, so the folder name is spelled out here.
QString watchStorePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tarsel-phone-companion/watch.json");
}

// The kind names of the devices as the messages name them.
QString roleName(const Bot &bot)
{
    // Builds a suffix for a line of the fleet listing. Each word brings its own leading space, so
    // a busy teammate with unread messages gives " busy unread" and a quiet one gives an empty
    // string that can be appended without a check.
    QString flags;
    if (bot.busy == true)
        flags += QStringLiteral(" busy");
    if (bot.unread)
        flags += QStringLiteral(" unread");
    return flags;
}

// Passed by value into each command, so a suspended coroutine holds its own copy in its frame; the
// copies share one keychain through the shared pointer.
struct Tool {
    Store::Keys keys;
    DeviceKind kind = DeviceKind::ios;
};

// Shared entry of the commands that talk to the computer. It needs both keyring entries: pair
// writes the token and the connection separately, so having just one of them counts as not paired.
// Clients made here therefore always carry a token, which handoff relies on when it dereferences
// client.token().
QCoro::Task<CompanionClient> pairedClient(Tool tool)
{
    auto loadingConnection = Store::connection(tool.keys);
    const std::optional<Connection> connection = co_await std::move(loadingConnection);
    auto loadingToken = Store::token(tool.keys);
    const std::optional<QString> token = co_await std::move(loadingToken);
    if (!connection || !token)
        throw ToolFailure{QStringLiteral("This device is not paired. Run: phone-companion pair LINK")};
    co_return CompanionClient(*connection, token, tool.kind);
}

// Runs the external zbarimg program and blocks for up to 20000 ms, that is 20 seconds.
// waitForFinished also returns false when the program could not be started, so a missing zbarimg
// ends in the same sentence as an unreadable picture. The trim removes the line break after the
// decoded text.
QString linkFromQr(const QString &file)
{
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    if (!zbar.waitForFinished(20000) || zbar.exitCode() != 0)
        throw ToolFailure{QStringLiteral("No pairing code could be read from ") + file +
                          QStringLiteral(" (zbarimg from zbar-tools reads it).")};
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

// Pairs in a fixed order: read the invite, settle the device id, ask the computer, then save the
// token and the connection. --qr wins over a link on the command line. Nothing is sent before the
// link has parsed.
QCoro::Task<int> pair(Tool tool, QStringList args)
{
    const QString qr = optionValue(args, QStringLiteral("--qr"));
    QString name = optionValue(args, QStringLiteral("--name"));
    const QString link = qr.isEmpty() ? args.value(0) : linkFromQr(qr);
    const std::optional<PairingInvite> invite = PairingInvite::parse(link);
    if (!invite)
        throw ToolFailure{
            QStringLiteral("That is not a Tarsel pairing link. Show a new pairing QR code on your Mac.")};

    // The device id is made once and then reused. forgetAll does not remove it, so pairing again
    // after an unpair presents the same id.
    auto readingId = Store::read(tool.keys, QStringLiteral("device-id"));
    std::optional<QByteArray> deviceId = co_await std::move(readingId);
    if (!deviceId) {
        deviceId =
            (QStringLiteral("phone-tool-") + QUuid::createUuid().toString(QUuid::WithoutBraces)).toLatin1();
        auto saving = Store::write(tool.keys, QStringLiteral("device-id"), *deviceId);
        co_await std::move(saving);
    }
    if (name.isEmpty())
        name = QStringLiteral("Phone tool on ") + QSysInfo::machineHostName();
    // The fields are filled by position, so the two proofs, the id and the name must stay in the
    // order of the DeviceProofs struct.
    const CompanionPairing::DeviceProofs proofs{CompanionTokens::newDeviceToken().mid(4),
                                                CompanionTokens::newDeviceToken().mid(4),
                                                QString::fromLatin1(*deviceId), name};
    auto pairing = CompanionPairing::pairIn(*invite, proofs);
    const PairResponse response = co_await std::move(pairing);
    // By now the computer has accepted the pairing, so a refused write leaves it listing a device
    // that cannot use its token. Both writes are tried before either result is judged, and the
    // failure sentence asks for a new pairing rather than a retry of the save.
    auto savingToken = Store::write(tool.keys, QStringLiteral("token"), response.token.toUtf8());
    const bool tokenSaved = co_await std::move(savingToken);
    auto savingConnection =
        Store::write(tool.keys, QStringLiteral("connection"), Json::serialize(invite->connection.toJson()));
    const bool connectionSaved = co_await std::move(savingConnection);
    if (!tokenSaved || !connectionSaved)
        throw ToolFailure{
            QStringLiteral("Paired, but the keyring refused to keep the pairing. Unlock it and pair again.")};
    out(QStringLiteral("Paired with ") + response.serverName + QStringLiteral(" at ") +
        invite->connection.displayAddress() + QStringLiteral(" as \"") + response.device.name +
        QStringLiteral("\" (") + invite->access + QStringLiteral(" access)."));
    co_return 0;
}

// Prints what is saved, then probes the address. The probe gets the connection and the device kind
// but not the token, so an answer shows that the computer is there, not that it still accepts this
// device. Silence gives exit code 1, which a script can test.
QCoro::Task<int> status(Tool tool)
{
    auto loading = pairedClient(tool);
    const CompanionClient client = co_await std::move(loading);
    out(QStringLiteral("Computer: ") + client.connection().name + QStringLiteral(" at ") +
        client.connection().displayAddress());
    out(QStringLiteral("This device: ") + toString(client.deviceKind()));
    auto probing = CompanionClient::probeIdentity(client.connection(), client.deviceKind());
    const bool answers = co_await std::move(probing);
    out(answers ? QStringLiteral("It answers as Tarsel.")
                : ReachabilityWatch::message(client.connection().name, client.connection().displayAddress()));
    co_return answers ? 0 : 1;
}

// Lists ids along with names because other commands take them: the value after "thread" is what
// history and export expect as THREAD.
QCoro::Task<int> fleet(Tool tool)
{
    auto loading = pairedClient(tool);
    const CompanionClient client = co_await std::move(loading);
    auto reading = CompanionReads::fleetIn(client, 0);
    const Fleet roster = co_await std::move(reading);
    out(QStringLiteral("Teammates: %1").arg(roster.bots.size()));
    for (const Bot &bot : roster.bots)
        out(QStringLiteral("  ") + bot.name + QStringLiteral("  id ") + bot.id + QStringLiteral("  thread ") +
            bot.threadId + roleName(bot));
    out(QStringLiteral("Rooms: %1").arg(roster.groups.size()));
    for (const Room &room : roster.groups)
        out(QStringLiteral("  ") + room.name + QStringLiteral("  id ") + room.id +
            QStringLiteral("  thread ") + room.threadId);
    co_return 0;
}

// Squeezes a message into one output line. A card's title is appended in brackets, and
// simplified() turns line breaks and runs of spaces into single spaces. The text "Hi", a line
// break and "there" with a card titled Pay becomes "Hi there [card: Pay]" after the role.
QString describe(const Message &message)
{
    QString text = message.text.value_or(QString());
    if (message.card)
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("[card: ") +
                message.card->title + u']';
    return toString(message.role) + QStringLiteral(": ") + text.simplified();
}

QCoro::Task<int> history(Tool tool, QStringList args)
{
    const QString before = optionValue(args, QStringLiteral("--before"));
    const QString limitText = optionValue(args, QStringLiteral("--limit"));
    const QString thread = args.value(0);
    if (thread.isEmpty())
        throw ToolFailure{QStringLiteral("Name the conversation: phone-companion history THREAD")};
    // Starts as true because toInt, which sets it, is skipped when no limit was given and 50 is
    // used. "ten" fails through ok, "0" and "-3" fail through the range check.
    bool ok = true;
    const int limit = limitText.isEmpty() ? 50 : limitText.toInt(&ok);
    if (!ok || limit < 1)
        throw ToolFailure{QStringLiteral("--limit takes a whole number above 0.")};
    auto loading = pairedClient(tool);
    const CompanionClient client = co_await std::move(loading);
    auto reading = CompanionReads::messagesBeforeIn(
        client, thread, before.isEmpty() ? std::nullopt : std::optional<QString>(before), limit);
    const ThreadPage page = co_await std::move(reading);
    for (const Message &message : page.messages)
        out(message.id + QStringLiteral("  ") + describe(message));
    // The first message of the page becomes the next --before, which works as long as pages list
    // their messages oldest first. An empty page prints no hint, since first() on an empty list is
    // not allowed.
    if (page.hasMore == true && !page.messages.isEmpty())
        out(QStringLiteral("More: phone-companion history ") + thread + QStringLiteral(" --before ") +
            page.messages.first().id);
    co_return 0;
}

// Turns a notice into a line such as "teammate b7: messages", here for entity 1, id b7 and change
// 0.
QString noticeText(const CompanionLinkNotice &notice)
{
    // Both tables are indexed by the integer value of the enum, so they must follow the order of
    // its enumerators. A new enumerator without a string here would read past the end of the
    // array.
    static const char *entities[] = {"thread", "teammate", "room"};
    static const char *changes[] = {"messages", "live text", "branch", "cards",
                                    "record",   "removed",   "screen", "notification"};
    return QString::fromLatin1(entities[int(notice.entity)]) + u' ' + notice.id + QStringLiteral(": ") +
           QString::fromLatin1(changes[int(notice.change)]);
}

// Runs until `seconds` pass (0: until interrupted), `messages` new messages have arrived (0: no limit), or
// the pairing is gone.
QCoro::Task<int> follow(Tool tool, QStringList args)
{
    // The options are taken out before the pairing is loaded. toInt() gives 0 for a missing or
    // non-numeric value, and 0 means no limit for both --for and --messages.
    const QString since = optionValue(args, QStringLiteral("--since"));
    const int seconds = optionValue(args, QStringLiteral("--for")).toInt();
    const int wanted = optionValue(args, QStringLiteral("--messages")).toInt();
    const bool screens = flag(args, QStringLiteral("--screens"));
    auto loading = pairedClient(tool);
    const CompanionClient client = co_await std::move(loading);

    // The handlers below capture these locals by reference, which holds because the function stays
    // inside loop.exec() until it is done, with no co_await in between. The loop is declared after
    // the session and the counters, so it is destroyed first, and its connections go with it
    // before anything they refer to.
    CompanionLinkSession session(client, screens);
    int messages = 0;
    int code = 0;
    QEventLoop loop;
    QObject::connect(&session, &CompanionLinkSession::frameApplied, &loop, [&](const StreamFrame &frame) {
        // A hello frame opens a stream and carries its cursor; it does not count as a message.
        // Other frames that are not messages print nothing here and show up, if at all, through
        // the changed signal below.
        if (const auto *hello = frame.frame.as<Frame::Hello>()) {
            out(QStringLiteral("Following ") + client.connection().name +
                (hello->resumed ? QStringLiteral(" (resumed at ") : QStringLiteral(" (from ")) +
                hello->cursor + QStringLiteral(")"));
            return;
        }
        const auto *message = frame.frame.as<Frame::Message>();
        if (!message)
            return;
        out(QStringLiteral("new in ") + message->threadId + QStringLiteral(": ") +
            describe(message->message));
        // Counting happens only when a limit was given. With --messages 2 the first message makes
        // the count 1 and the second makes it 2, which ends the loop.
        if (wanted > 0 && ++messages >= wanted)
            loop.quit();
    });
    QObject::connect(&session, &CompanionLinkSession::changed, &loop, [](const CompanionLinkNotice &notice) {
        out(QStringLiteral("  ") + noticeText(notice));
    });
    // Only a lost pairing ends the command, with exit code 1. The waiting phase is merely
    // reported, as the loop goes on and leaves the resuming to the session.
    QObject::connect(&session, &CompanionLinkSession::phaseChanged, &loop,
                     [&](CompanionLinkSession::Phase phase) {
                         if (phase == CompanionLinkSession::Phase::notPaired) {
                             out(session.lastError());
                             code = 1;
                             loop.quit();
                         } else if (phase == CompanionLinkSession::Phase::waiting) {
                             out(QStringLiteral("The stream ended (") + session.lastError() +
                                 QStringLiteral("); resuming."));
                         }
                     });
    // The time limit runs from here, before the stream is open, so connecting uses up part of it;
    // --for 30 arms a timer of 30000 ms. The loop is the timer's context, so a timer still pending
    // when the loop is destroyed does not fire.
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    // Started only after the handlers are connected, so that the first frames and phase changes
    // are not missed.
    session.start(since.isEmpty() ? std::nullopt : std::optional<QString>(since));
    loop.exec();
    session.stop();
    // Read after the session has stopped, so the printed cursor is the last one it reached and a
    // later run can go on from there.
    if (session.state().cursor)
        out(QStringLiteral("Resume with: phone-companion follow --since ") + *session.state().cursor);
    co_return code;
}

// Checks the arguments and the folder before anything is asked of the computer. The folder must
// exist already; it is not created.
QCoro::Task<int> exportThread(Tool tool, QStringList args)
{
    const QString format = optionValue(args, QStringLiteral("--format"));
    const QString folder = optionValue(args, QStringLiteral("--out"));
    const bool force = flag(args, QStringLiteral("--force"));
    const QString thread = args.value(0);
    if (thread.isEmpty() || (format != u"md" && format != u"json") || folder.isEmpty())
        throw ToolFailure{
            QStringLiteral("usage: phone-companion export THREAD --format md|json --out DIR [--force]")};
    if (!QDir(folder).exists())
        throw ToolFailure{QStringLiteral("There is no folder ") + folder + u'.'};
    auto loading = pairedClient(tool);
    const CompanionClient client = co_await std::move(loading);
    auto reading = CompanionReads::exportIn(client, thread, format);
    const TranscriptExport transcript = co_await std::move(reading);
    // The file name comes with the reply, so whether the target exists can be checked only after
    // the export has been fetched. QDir::filePath returns an absolute name unchanged, so
    // localFileName has to yield a relative one for the file to land in the chosen folder.
    const QString path = QDir(folder).filePath(CompanionReads::localFileName(transcript.filename, format));
    if (QFile::exists(path) && !force)
        throw ToolFailure{path + QStringLiteral(" already exists. Add --force to replace it.")};
    QFile file(path);
    // A write that takes fewer bytes than the transcript has counts as a failure, just like a file
    // that cannot be opened.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(transcript.data) != transcript.data.size())
        throw ToolFailure{QStringLiteral("Could not write ") + path + u'.'};
    out(QStringLiteral("Saved ") + path + QStringLiteral(" (") + transcript.contentType +
        QStringLiteral(", %1 bytes).").arg(transcript.data.size()));
    co_return 0;
}

// Formats milliseconds since the epoch as ISO time in UTC, dropping fractions of a millisecond:
// 86400000 gives 1970-01-02T00:00:00Z. No value reads as "never", while 0 is a real time, the
// epoch itself.
QString when(const std::optional<double> &milliseconds)
{
    if (!milliseconds)
        return QStringLiteral("never");
    return QDateTime::fromMSecsSinceEpoch(qint64(*milliseconds), Qt::UTC).toString(Qt::ISODate);
}

QCoro::Task<int> storage(Tool tool)
{
    auto loading = pairedClient(tool);
    const CompanionClient client = co_await std::move(loading);
    auto reading = CompanionStatusReads::localFirstStatusIn(client);
    const LocalFirstStatus status = co_await std::move(reading);
    // Anything but an explicit true prints "no".
    out(QStringLiteral("Backup available: ") +
        (status.capability.workspaceBackupAvailable == true ? QStringLiteral("yes") : QStringLiteral("no")));
    if (status.receipt) {
        out(QStringLiteral("Stored: ") +
            status.receipt->storageDestination.value_or(QStringLiteral("unknown")));
        if (status.receipt->backup)
            out(QStringLiteral("Last backup: ") + when(status.receipt->backup->lastSuccessAt));
    } else {
        out(QStringLiteral("The companion's storage receipt could not be read."));
    }
    // There are three outcomes: a snapshot prints its time, or "never" when it has none; a status
    // that could not be read says so; and with neither, the line is left out.
    if (status.snapshot)
        out(QStringLiteral("Last snapshot: ") + when(status.snapshot->lastSuccessAt));
    else if (status.snapshotStatusUnavailable)
        out(QStringLiteral("The snapshot status could not be read."));
    co_return 0;
}

// Moves the saved pairing to another address of the same computer. A candidate that does not parse
// is reported and skipped while the others are still tried.
QCoro::Task<int> rediscover(Tool tool, QStringList args)
{
    const QStringList addresses = optionValues(args, QStringLiteral("--candidate"));
    if (addresses.isEmpty())
        throw ToolFailure{QStringLiteral("Give at least one --candidate ADDRESS.")};
    auto loading = pairedClient(tool);
    const CompanionClient client = co_await std::move(loading);
    QList<Connection> discovered;
    for (const QString &address : addresses) {
        const std::optional<Connection> parsed = Connection::parse(address, client.connection().port);
        if (parsed)
            discovered << *parsed;
        else
            out(QStringLiteral("Skipped ") + address + QStringLiteral(": not an address."));
    }
    // Copied out of the client so that the probe callback owns what it needs and holds no
    // reference to this frame.
    const DeviceKind kind = client.deviceKind();
    auto searching =
        CompanionRediscovery::relocateIn(client.connection(), discovered, [kind](Connection candidate) {
            return CompanionClient::probeIdentity(std::move(candidate), kind);
        });
    const std::optional<Connection> found = co_await std::move(searching);
    // A found address can still be turned down by relocated(), which then gives no client. Both
    // cases end in the same message and exit code 1, with the saved connection unchanged.
    const std::optional<CompanionClient> moved = found ? client.relocated(*found) : std::nullopt;
    if (!moved) {
        out(ReachabilityWatch::message(client.connection().name, client.connection().displayAddress()));
        co_return 1;
    }
    // Only the connection entry is rewritten. The token stays as it is, so the device remains
    // paired under the same credential.
    auto saving =
        Store::write(tool.keys, QStringLiteral("connection"), Json::serialize(moved->connection().toJson()));
    if (!co_await std::move(saving))
        throw ToolFailure{QStringLiteral("The keyring refused to keep the new address.")};
    out(QStringLiteral("Found ") + moved->connection().name + QStringLiteral(" at ") +
        moved->connection().displayAddress() + u'.');
    co_return 0;
}

// The next phone generation, its high-water mark kept in the keyring.
QCoro::Task<quint64> nextGeneration(Tool tool)
{
    // The allocator wants a store it can call synchronously, while the keyring is read and written
    // through coroutines. This class bridges the two in memory: the stored mark is loaded into it
    // before the allocation, and the result is written to the keyring afterwards.
    class Mark final : public PhoneGenerationHighWaterStore {
    public:
        std::optional<quint64> value;
        std::optional<quint64> loadHighWater() override { return value; }
        void storeHighWater(quint64 v) override { value = v; }
    };
    auto mark = std::make_shared<Mark>();
    const QString account = QString::fromLatin1(PhoneGenerationAllocator::keychainAccount);
    auto reading = Store::read(tool.keys, account);
    if (const std::optional<QByteArray> stored = co_await std::move(reading)) {
        bool ok = false;
        mark->value = stored->toULongLong(&ok);
        if (!ok)
            mark->value = 0; // refused as an invalid stored value below
    }
    // The allocator gets the stored mark through Mark and the current time in milliseconds as its
    // clock.
    const quint64 generation =
        PhoneGenerationAllocator(mark).allocate(0, quint64(QDateTime::currentMSecsSinceEpoch()));
    // The number is saved before the caller sees it, and a refused write throws, so no generation
    // is used that the keyring has not recorded. If the caller fails later, the number is simply
    // spent and the next call allocates again.
    auto saving = Store::write(tool.keys, account, QByteArray::number(generation));
    if (!co_await std::move(saving))
        throw ToolFailure{QStringLiteral("The keyring refused to keep the phone's generation.")};
    co_return generation;
}

// Prepares a credential that handoff later gives to the watch.
QCoro::Task<int> watchChild(Tool tool)
{
    auto loading = pairedClient(tool);
    const CompanionClient client = co_await std::move(loading);
    auto allocating = nextGeneration(tool);
    const quint64 generation = co_await std::move(allocating);
    const WatchChildHandoffJournal journal = WatchChildHandoffJournal::make(generation);
    // Saved before the computer is asked, so the token is not lost if the run ends between the
    // request and its answer. The account depends on the connection id, and handoff reads the same
    // account. Running the command again makes a new journal at a new generation and replaces this
    // one.
    auto saving = Store::write(tool.keys, WatchChildHandoffJournal::keychainAccount(client.connection().id),
                               Json::serialize(journal.toJson()));
    if (!co_await std::move(saving))
        throw ToolFailure{QStringLiteral("The keyring refused to keep the watch's credential.")};
    auto staging = DeviceCredentials::watchChildPairingIn(client, generation, journal.token);
    const WatchChildPairingReceipt receipt = co_await std::move(staging);
    out(QStringLiteral("Staged a watch credential at generation %1 for \"").arg(generation) +
        receipt.device.name + QStringLiteral("\" on ") + receipt.serverName +
        (receipt.acknowledged ? QStringLiteral(" (acknowledged).")
                              : QStringLiteral(" (waiting for the watch).")));
    out(QStringLiteral("There is no watch here: phone-companion handoff plays both ends."));
    co_return 0;
}

// Swaps the device's credential in stages: journal, staging, acknowledgement by each role, then
// the token. The old token stays in the keyring until the receipt says complete, and the journal
// stays too, so an unfinished migration can be run again.
QCoro::Task<int> migrate(Tool tool, QStringList args)
{
    const bool withWatch = flag(args, QStringLiteral("--watch"));
    auto loading = pairedClient(tool);
    const CompanionClient client = co_await std::move(loading);
    const QString account = DeviceMigrationJournal::keychainAccount(client.connection().id);
    // A journal kept from an interrupted run is staged again as it is: the same request.
    auto reading = Store::read(tool.keys, account);
    std::optional<DeviceMigrationJournal> journal;
    // A journal that cannot be decoded is treated like a missing one, and a fresh one overwrites
    // it below.
    if (const std::optional<QByteArray> stored = co_await std::move(reading)) {
        try {
            journal = Json::decode<DeviceMigrationJournal>(*stored);
        } catch (const std::exception &) {
        }
    }
    // --watch counts only when a new journal is made. A kept journal decides by its own watchToken
    // whether the watch takes part, whatever the command line says this time.
    if (!journal) {
        auto allocating = nextGeneration(tool);
        journal = DeviceMigrationJournal::make(co_await std::move(allocating), withWatch);
        auto saving = Store::write(tool.keys, account, Json::serialize(journal->toJson()));
        if (!co_await std::move(saving))
            throw ToolFailure{QStringLiteral("The keyring refused to keep the migration.")};
    }
    auto staging = DeviceCredentials::stageDeviceMigrationIn(client, *journal);
    DeviceMigrationReceipt receipt = co_await std::move(staging);
    out(QStringLiteral("Staged migration ") + receipt.migrationId + QStringLiteral(": ") + receipt.status);
    // Each role acknowledges with its new credential; the watch's role is played here (there is no watch).
    const CompanionClient phone(client.connection(), journal->phoneToken, DeviceKind::ios);
    // The acknowledgement is sent by a client built with the new token, not with the one that
    // staged the migration. The watch does the same below with its own token.
    auto phoneAck = DeviceCredentials::acknowledgeDeviceMigrationIn(phone, journal->migrationId,
                                                                    DeviceMigrationAckRole::phone);
    receipt = co_await std::move(phoneAck);
    if (journal->watchToken) {
        const CompanionClient watch(client.connection(), *journal->watchToken, DeviceKind::watch);
        auto watchAck = DeviceCredentials::acknowledgeDeviceMigrationIn(watch, journal->migrationId,
                                                                        DeviceMigrationAckRole::watch);
        receipt = co_await std::move(watchAck);
    }
    out(QStringLiteral("Migration ") + receipt.status +
        (receipt.isComplete() ? QStringLiteral(": this device now uses its new credential.")
                              : QStringLiteral(".")));
    if (receipt.isComplete()) {
        // The token is replaced before the journal is removed. The journal holds the same phone
        // token, so if this write is refused the new credential is still in the keyring.
        auto savingToken = Store::write(tool.keys, QStringLiteral("token"), journal->phoneToken.toUtf8());
        if (!co_await std::move(savingToken))
            throw ToolFailure{QStringLiteral("The keyring refused the new credential; pair again.")};
        auto removing = Store::remove(tool.keys, account);
        co_await std::move(removing);
    }
    co_return receipt.isComplete() ? 0 : 1;
}

// Plays a full hand-off in memory: the phone sends the pairing, then its withdrawal, and the
// watch's acknowledgement clears the phone's journal. Messages wait in the channel until
// deliverAll is called on the receiving end, so the calls to deliverAll set the order of events.
// The phone's own token and connection entries are left alone.
QCoro::Task<int> handoff(Tool tool)
{
    auto loading = pairedClient(tool);
    const CompanionClient client = co_await std::move(loading);
    // Two names, not a structured binding: the handlers below capture both ends, which clang 14 refuses
    // for a binding.
    const auto ends = MemoryHandoffChannel::pair();
    const std::shared_ptr<MemoryHandoffChannel> phone = ends.first;
    const std::shared_ptr<MemoryHandoffChannel> watch = ends.second;
    auto trust = std::make_shared<KeyValueHandoffTrustStore>(
        std::make_shared<JsonFileKeyValueStore>(watchStorePath()), QStringLiteral("companion.trust"));
    // Decides by generation whether the watch accepts a message. The decide calls only judge; the
    // matching commit call has to follow for the decision to be recorded.
    WatchHandoffOrdering ordering(trust);

    // The watch's side: judge, act, commit, acknowledge an unpair.
    watch->onReceive = [&](const HandoffChannel::Payload &payload) {
        const QVariantMap message = std::get<QVariantMap>(payload);
        // Pairings and withdrawals arrive under the same key, so the payload is tried as a pairing
        // first and as a tombstone second. A message that is neither is dropped without output.
        if (const std::optional<CompanionHandoff> pairing = CompanionHandoffCodec::decode(message)) {
            const HandoffDecision decision = ordering.decidePairing(*pairing);
            if (std::holds_alternative<HandoffDecision::Adopt>(decision.value)) {
                ordering.commitAdoption(*pairing);
                out(QStringLiteral("watch: adopted the pairing at generation %1")
                        .arg(pairing->generation.value_or(0)));
            } else {
                out(QStringLiteral("watch: ignored an older or repeated pairing"));
            }
        } else if (const std::optional<CompanionHandoffTombstone> tombstone =
                       CompanionHandoffCodec::decodeTombstone(message)) {
            const HandoffDecision decision = ordering.decideUnpair(tombstone->generation);
            if (const auto *unpair = std::get_if<HandoffDecision::Unpair>(&decision.value)) {
                // The acknowledgement goes out only after the withdrawal has been committed, and
                // only if the tombstone names a connection, because the phone matches the reply
                // against its journal. Otherwise the watch stays silent and the phone keeps its
                // journal.
                if (ordering.commitUnpair(unpair->generation, tombstone->connectionId) &&
                    tombstone->connectionId) {
                    const auto ack = CompanionHandoffUnpairAcknowledgement::make(*tombstone->connectionId,
                                                                                 unpair->generation);
                    watch->send(QVariantMap{
                        {CompanionHandoffCodec::acknowledgementKey, *CompanionHandoffCodec::encode(ack)}});
                    out(QStringLiteral("watch: withdrew the pairing at generation %1")
                            .arg(unpair->generation));
                }
            }
        }
    };

    // The phone's side: a pairing hand-off at a new generation, with the watch's staged credential when
    // there is one.
    auto readingChild =
        Store::read(tool.keys, WatchChildHandoffJournal::keychainAccount(client.connection().id));
    const std::optional<QByteArray> child = co_await std::move(readingChild);
    auto allocating = nextGeneration(tool);
    const quint64 pairGeneration = co_await std::move(allocating);
    // Falls back to the phone's own token. It is replaced when watch-child left a journal for this
    // connection that can be decoded; a missing or unreadable one leaves the fallback in place.
    QString watchToken = *client.token();
    if (child) {
        try {
            watchToken = Json::decode<WatchChildHandoffJournal>(*child).token;
        } catch (const std::exception &) {
        }
    }
    const CompanionHandoff pairing{client.connection(), watchToken, QDateTime::currentDateTimeUtc(),
                                   pairGeneration, std::nullopt};
    phone->send(QVariantMap{{CompanionHandoffCodec::key, *CompanionHandoffCodec::encode(pairing)}});
    out(QStringLiteral("phone: sent the pairing at generation %1").arg(pairGeneration));
    watch->deliverAll();

    // Then the withdrawal, journalled until the watch acknowledges it.
    auto allocatingUnpair = nextGeneration(tool);
    // Allocated after the pairing was delivered and starting from the mark that pairing raised, so
    // that the watch can tell the withdrawal is the newer of the two.
    const quint64 unpairGeneration = co_await std::move(allocatingUnpair);
    const PendingUnpairJournal prepared{client.connection().id, unpairGeneration,
                                        PendingUnpairJournal::Phase::prepared};
    const QString journalAccount = QString::fromLatin1(PendingUnpairJournal::keychainAccount);
    // The prepared phase is written before the tombstone is sent and the committing phase after
    // it. A run cut short in between thus leaves a record of how far the withdrawal got.
    auto preparing = Store::write(tool.keys, journalAccount, Json::serialize(prepared.toJson()));
    co_await std::move(preparing);
    const CompanionHandoffTombstone tombstone{client.connection().id, unpairGeneration};
    phone->send(QVariantMap{{CompanionHandoffCodec::key, *CompanionHandoffCodec::encode(tombstone)}});
    auto committing =
        Store::write(tool.keys, journalAccount, Json::serialize(prepared.committing().toJson()));
    co_await std::move(committing);
    out(QStringLiteral("phone: sent the withdrawal at generation %1 (journalled)").arg(unpairGeneration));
    watch->deliverAll();

    // The handler is a plain callback and cannot co_await the keyring, so it only collects. The
    // loop below does the keyring work once delivery is over.
    QList<CompanionHandoffUnpairAcknowledgement> acknowledgements;
    // Set only now, although the watch replied during its deliverAll above: the reply waits in the
    // channel until the phone's own deliverAll.
    phone->onReceive = [&](const HandoffChannel::Payload &payload) {
        if (const auto ack =
                CompanionHandoffCodec::decodeUnpairAcknowledgement(std::get<QVariantMap>(payload)))
            acknowledgements << *ack;
    };
    phone->deliverAll();
    bool cleared = false;
    for (const CompanionHandoffUnpairAcknowledgement &ack : acknowledgements) {
        // The journal is read afresh for each acknowledgement. A repeated one then finds no
        // journal after the first has removed it, and cleared keeps the result of that removal.
        auto reading = Store::read(tool.keys, journalAccount);
        const std::optional<QByteArray> stored = co_await std::move(reading);
        std::optional<PendingUnpairJournal> journal;
        if (stored)
            journal = Json::decode<PendingUnpairJournal>(*stored);
        if (journal && pendingUnpairAcknowledgementMatches(ack, *journal)) {
            auto removing = Store::remove(tool.keys, journalAccount);
            cleared = co_await std::move(removing);
        }
    }
    out(cleared ? QStringLiteral("phone: the watch acknowledged; the journal is cleared.")
                : QStringLiteral("phone: no acknowledgement yet; the journal stays."));
    co_return cleared ? 0 : 1;
}

// Removes the entries of one pairing. The device id and the generation mark are not in the list,
// so a later pairing keeps the same id and goes on from the old mark.
QCoro::Task<void> forgetAll(Tool tool, QString connectionId)
{
    QStringList accounts{QStringLiteral("token"), QStringLiteral("connection"),
                         QString::fromLatin1(PendingUnpairJournal::keychainAccount)};
    // These account names are built from the connection id, so without one they cannot be found
    // and only the fixed accounts are removed.
    if (!connectionId.isEmpty())
        accounts << DeviceMigrationJournal::keychainAccount(connectionId)
                 << WatchChildHandoffJournal::keychainAccount(connectionId)
                 << WatchChildHandoffJournal::acknowledgedKeychainAccount(connectionId);
    // The results are not looked at, so one refused removal does not keep the remaining accounts
    // from being tried.
    for (const QString &account : accounts) {
        auto removing = Store::remove(tool.keys, account);
        co_await std::move(removing);
    }
}

QCoro::Task<int> unpair(Tool tool)
{
    auto loading = pairedClient(tool);
    const CompanionClient client = co_await std::move(loading);
    // The computer is told first, because the request needs the token that forgetAll deletes. If
    // this call throws, nothing has been forgotten and unpair can be run again.
    auto revoking = SelfRevoke::revokeSelfIn(client, 10);
    const SelfRevoke::Outcome outcome = co_await std::move(revoking);
    auto forgetting = forgetAll(tool, client.connection().id);
    co_await std::move(forgetting);
    out(outcome == SelfRevoke::Outcome::revoked
            ? QString(QStringLiteral("Unpaired from ") + client.connection().name + u'.')
            : QString(QStringLiteral("This device was no longer paired with ") + client.connection().name +
                      QStringLiteral("; it is forgotten here.")));
    co_return 0;
}

// Works without a complete pairing and without reaching the computer; the connection is read only
// to find the accounts named after its id.
QCoro::Task<int> forget(Tool tool)
{
    auto loading = Store::connection(tool.keys);
    const std::optional<Connection> connection = co_await std::move(loading);
    auto forgetting = forgetAll(tool, connection ? connection->id : QString());
    co_await std::move(forgetting);
    out(QStringLiteral("Forgotten here. The computer still lists this device until you unpair it there."));
    co_return 0;
}

// Needs neither pairing nor keyring. The unnamed Tool is there only to fit the Command signature
// in dispatch, and the result is a plain int, not a task.
QCoro::Task<int> quick(Tool, QStringList args)
{
    co_return PhoneQuickReplies::run(std::move(args), out);
}

// Loads the pairing before the arguments are looked at, so an unpaired device gets the pairing
// sentence even when the arguments are wrong. The call and calendar commands below do the same and
// also pass the keyring on.
QCoro::Task<int> welcome(Tool tool, QStringList args)
{
    auto loading = pairedClient(tool);
    const CompanionClient client = co_await std::move(loading);
    auto running = PhoneCallCommands::welcome(client, std::move(args), out);
    co_return co_await std::move(running);
}

QCoro::Task<int> call(Tool tool, QStringList args)
{
    auto loading = pairedClient(tool);
    const CompanionClient client = co_await std::move(loading);
    auto running = PhoneCallCommands::call(client, tool.keys, std::move(args), out);
    co_return co_await std::move(running);
}

QCoro::Task<int> calendar(Tool tool, QStringList args)
{
    auto loading = pairedClient(tool);
    const CompanionClient client = co_await std::move(loading);
    auto running = PhoneCallCommands::calendar(client, tool.keys, std::move(args), out);
    co_return co_await std::move(running);
}

// The confirmed actions, glance and share inbox; a command that needs the pairing loads it itself.
template <QCoro::Task<int> (*Action)(PhoneActions::ClientLoader, QStringList, PhoneActions::Out)>
QCoro::Task<int> phoneAction(Tool tool, QStringList args)
{
    // The action receives a loader instead of a client, so an action that never calls it runs on
    // an unpaired device too. If it does call it, the not-paired failure is raised from there. The
    // lambda holds its own copy of the tool.
    auto running = Action([tool] { return pairedClient(tool); }, std::move(args), out);
    co_return co_await std::move(running);
}

QCoro::Task<int> memory(Tool, QStringList args)
{
    co_return PhoneMemory::run(std::move(args), out);
}

// Looks the first argument up by exact name and runs the matching command. Lambdas without
// captures adapt the commands that take no arguments to the common signature; anything typed after
// such a command is ignored.
QCoro::Task<int> dispatch(Tool tool, QStringList args)
{
    using Command = QCoro::Task<int> (*)(Tool, QStringList);
    static const QList<std::pair<QString, Command>> commands{
        {QStringLiteral("pair"), pair},
        {QStringLiteral("status"), [](Tool t, QStringList) { return status(t); }},
        {QStringLiteral("fleet"), [](Tool t, QStringList) { return fleet(t); }},
        {QStringLiteral("history"), history},
        {QStringLiteral("follow"), follow},
        {QStringLiteral("export"), exportThread},
        {QStringLiteral("storage"), [](Tool t, QStringList) { return storage(t); }},
        {QStringLiteral("rediscover"), rediscover},
        {QStringLiteral("watch-child"), [](Tool t, QStringList) { return watchChild(t); }},
        {QStringLiteral("migrate"), migrate},
        {QStringLiteral("handoff"), [](Tool t, QStringList) { return handoff(t); }},
        {QStringLiteral("unpair"), [](Tool t, QStringList) { return unpair(t); }},
        {QStringLiteral("forget"), [](Tool t, QStringList) { return forget(t); }},
        {QStringLiteral("quick"), quick},
        {QStringLiteral("welcome"), welcome},
        {QStringLiteral("call"), call},
        {QStringLiteral("calendar"), calendar},
        {QStringLiteral("approvals"), phoneAction<PhoneActions::approvals>},
        {QStringLiteral("approve"), phoneAction<PhoneActions::approve>},
        {QStringLiteral("send"), phoneAction<PhoneActions::send>},
        {QStringLiteral("glance"), phoneAction<PhoneActions::glance>},
        {QStringLiteral("share"), phoneAction<PhoneActions::share>},
        {QStringLiteral("walkie"), phoneAction<PhoneActions::walkie>},
        {QStringLiteral("memory"), memory},
    };
    // Takes the name off the list, so that args.value(0) in a command is its own first positional:
    // [history, T1] reaches history as [T1].
    const QString name = args.isEmpty() ? QString() : args.takeFirst();
    for (const auto &[command, run] : commands) {
        if (command != name)
            continue;
        // Moving tool and args inside the loop is fine because the function returns in the same
        // pass.
        auto running = run(std::move(tool), std::move(args));
        co_return co_await std::move(running);
    }
    std::fputs(usage, stderr);
    std::fputs(PhoneCallCommands::usage, stderr);
    std::fputs(PhoneMemory::usage, stderr);
    // Exit code 2 marks wrong usage, apart from the 1 that failures give.
    co_return 2;
}

// The outermost coroutine: it turns each listed kind of failure into a printed line and ends the
// event loop with the command's code. The code starts at 1, so it stays 1 whenever a command
// throws instead of returning.
QCoro::Task<> runAndExit(QStringList args)
{
    int code = 1;
    try {
        Tool tool{Platform::systemKeychain(), DeviceKind::ios};
        // Taken out before dispatch, which reads the first remaining argument as the command:
        // [--kind, watch, status] becomes [status].
        const QString kind = optionValue(args, QStringLiteral("--kind"));
        if (!kind.isEmpty()) {
            const std::optional<DeviceKind> parsed = fromString<DeviceKind>(kind);
            if (!parsed)
                throw ToolFailure{QStringLiteral("--kind is ios, watch or hardware.")};
            tool.kind = *parsed;
        }
        auto running = dispatch(tool, args);
        code = co_await std::move(running);
    } catch (const ToolFailure &failure) {
        // The handlers are tried from top to bottom, so an APIError is shown through its userText
        // before the general handler with what() gets a chance.
        out(failure.sentence);
    } catch (const APIError &error) {
        out(error.userText());
    } catch (const std::exception &error) {
        out(QString::fromUtf8(error.what()));
    }
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarsel-phone-companion"));
    QStringList args = app.arguments();
    // Drops the program name, leaving only what the user typed.
    args.removeFirst();
    // Queued so that it starts once app.exec() is running. QCoreApplication::exit does nothing
    // without a running loop, so a command that finishes without suspending, such as the usage
    // text, would otherwise leave the program hanging in exec(). The task itself is dropped; its
    // result arrives through exit().
    QTimer::singleShot(0, &app, [args] { [[maybe_unused]] auto task = runAndExit(args); });
    return app.exec();
}
