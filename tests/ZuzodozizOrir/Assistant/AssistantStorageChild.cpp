// A child process for the storage tests: it writes into a folder as the app would and prints each
// object once its insert has returned, so the parent can kill it at any moment and then check that
// everything printed is stored intact.
//
//   AssistantStorageChild store <folder> <hold-at>   events and segments (some of megabytes) into an
//       event store without end; with hold-at > 0 the hold-at-th link is never made: "HOLD" is
//       printed and the process waits between write and link to be killed.
//   AssistantStorageChild outbox <folder> <count>    that many distinct envelopes into an upload queue.
//   AssistantStorageChild send <folder> <thread>     sends into the thread as Ask Tarsel does, one message
//       after another on its newest event, through a conversation archive over the folder's "archive"
//       and "outbox" (the test keys); prints "READY" once it has read the thread, then "A <id>" for each
//       message stored and queued.
#include "AssistantStorageTestSupport.h"

#include "AssistantTestKeys.h"

#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedEventStore.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutbox.h"

#include <QRandomGenerator>

#include <cstdio>

#include <unistd.h>

using namespace ZuzodozizOrir;

namespace {

void say(const QByteArray &line)
{
    const QByteArray text = line + '\n';
    // Unbuffered: a line is out before the next write begins, so a kill cannot lose it.
    ::write(STDOUT_FILENO, text.constData(), size_t(text.size()));
}

std::shared_ptr<const AssistantOutboxSystemCalls> holdingCalls(int holdAt)
{
    auto calls = std::make_shared<AssistantOutboxSystemCalls>(*AssistantOutboxSystemCalls::real());
    auto linked = std::make_shared<int>(0);
    const auto real = AssistantOutboxSystemCalls::real();
    calls->linkat = [real, linked, holdAt](int from, const char *fromName, int to, const char *toName,
                                           int flags) {
        if (++*linked == holdAt) {
            say("HOLD");
            for (;;)
                ::pause();
        }
        return real->linkat(from, fromName, to, toName, flags);
    };
    return calls;
}

int runStore(const QString &folder, int holdAt)
{
    AssistantEncryptedEventStore store(QUrl::fromLocalFile(folder), 1'000'000, 5'242'880, qsizetype(1) << 40,
                                       holdingCalls(holdAt));
    QRandomGenerator *random = QRandomGenerator::global();
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    for (int i = 0;; ++i) {
        const AssistantOpaqueID id = AssistantOpaqueID::generate();
        if (i % 2 == 0) {
            store.append(AssistantStorageTest::sealedEnvelope(id, thread));
            say("E " + id.rawValue().toLatin1());
        } else {
            // One segment in four is of megabytes, so that random kills land inside long writes.
            const qsizetype size =
                i % 8 == 1 ? 1'048'576 + random->bounded(3 * 1'048'576) : 200 + random->bounded(4'000);
            store.appendSegment(AssistantStorageTest::segmentBlob(size),
                                AssistantStorageTest::context(thread.rawValue(), id.rawValue()),
                                AssistantTestKeys::keyID());
            say("S " + thread.rawValue().toLatin1() + ' ' + id.rawValue().toLatin1());
        }
    }
}

int runOutbox(const QString &folder, int count)
{
    AssistantEncryptedOutbox outbox(QUrl::fromLocalFile(folder), 1'000, 5'242'880, 1 << 30);
    for (int i = 0; i < count; ++i) {
        const AssistantOpaqueID id = AssistantOpaqueID::generate();
        if (!outbox.insert(AssistantStorageTest::sealedEnvelope(id), id))
            return 2;
        say(id.rawValue().toLatin1());
    }
    return 0;
}

int runSend(const QString &folder, const QString &threadText)
{
    auto store = std::make_shared<AssistantEncryptedEventStore>(QUrl::fromLocalFile(folder + "/archive"),
                                                                1'000'000, 5'242'880, qsizetype(1) << 40);
    auto outbox = std::make_shared<AssistantEncryptedOutbox>(QUrl::fromLocalFile(folder + "/outbox"),
                                                             1'000'000, 5'242'880, qsizetype(1) << 40);
    const AssistantKeyBundle bundle(AssistantTestKeys::recoveryKey(), AssistantTestKeys::dataKey(),
                                    AssistantTestKeys::keyID());
    AssistantConversationArchive archive(store, outbox, bundle, AssistantTestKeys::scope);
    const AssistantOpaqueID thread = *AssistantOpaqueID::untrusted(threadText);
    std::optional<AssistantConversationArchiveRecord> newest;
    for (const AssistantConversationArchiveRecord &record : archive.loadEvents(thread)) {
        if (!newest || record.message.createdAtMilliseconds() > newest->message.createdAtMilliseconds())
            newest = record;
    }
    say("READY");
    for (qint64 at = newest ? newest->message.createdAtMilliseconds() + 1 : 1;; ++at) {
        const QList<AssistantOpaqueID> parents =
            newest ? QList<AssistantOpaqueID>{newest->eventID} : QList<AssistantOpaqueID>{};
        newest =
            archive.append(AssistantConversationRole::user, QStringLiteral("message"), thread, parents, at);
        say("A " + newest->eventID.rawValue().toLatin1());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 64;
    const QByteArray mode = argv[1];
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const int number = QByteArray(argv[3]).toInt();
    try {
        if (mode == "store")
            return runStore(folder, number);
        if (mode == "outbox")
            return runOutbox(folder, number);
        if (mode == "send")
            return runSend(folder, QString::fromLatin1(argv[3]));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 64;
}
