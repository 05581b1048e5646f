// The phone tool's memory commands as a person reads them: look-back totals in words that fit their
// counts, and a note printed by listen as the store keeps it, so later listings agree with it.
#include "PhoneMemory.h"
#include "ZuzodozizOrir/Memory/MemoryNoteStore.h"
#include "ZuzodozizOrir/Voice/WavAudio.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <ctime>

using namespace ZuzodozizOrir;

namespace {

// Days and times in the tool's output are local: the tests read them in UTC.
class PhoneMemoryTool : public ::testing::Test {
protected:
    // The C library reads TZ when tzset is called, so the variable has to be set first. Both act
    // on the whole process and run once, before the first test of the suite.
    static void SetUpTestSuite()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    QStringList run(QStringList args)
    {
        QStringList lines;
        // Prepending in reverse puts the option before its value: the tool sees --dir, the folder,
        // then the command. Without it the tool would not be working on the test's own folder.
        args.prepend(folder.path());
        args.prepend(QStringLiteral("--dir"));
        exitCode = PhoneMemory::run(args, [&](const QString &line) { lines.append(line); });
        return lines;
    }

    QTemporaryDir folder;
    // Starts at a value that is not success, so a check for 0 cannot pass before the tool has run.
    int exitCode = -1;
};

MemoryNote note(const QDateTime &startedAt, int seconds, const QList<MemoryTodo> &todos = {})
{
    MemoryNote note;
    note.id = QUuid::createUuid();
    note.startedAt = startedAt;
    note.endedAt = startedAt.addSecs(seconds);
    note.sources = {MemoryCaptureSource::iPhone};
    note.transcript = QStringLiteral("we talked about the garden fence and the paint");
    note.title = QStringLiteral("The garden fence");
    note.todos = todos;
    return note;
}

MemoryTodo todo(const char *text, bool done)
{
    return {QString::fromLatin1(text), MemoryOrigin::heuristic, done, std::nullopt};
}

// Builds a 44-byte PCM header in front of the samples: one channel, 16000 samples a second, 16
// bits each, hence 32000 bytes a second. The RIFF size leaves out its own first 8 bytes, which
// gives 36 plus the data. Numbers are copied in host byte order, so this needs a little-endian
// machine, as the format is little-endian.
QByteArray wavFile(const QByteArray &samples)
{
    QByteArray file("RIFF");
    const auto put32 = [&](quint32 v) { file.append(reinterpret_cast<const char *>(&v), 4); };
    const auto put16 = [&](quint16 v) { file.append(reinterpret_cast<const char *>(&v), 2); };
    put32(quint32(36 + samples.size()));
    file.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(16000);
    put32(32000);
    put16(2);
    put16(16);
    file.append("data");
    put32(quint32(samples.size()));
    return file + samples;
}

QByteArray samplesOf(const char *fixture)
{
    auto read =
        WavAudio::readFile(QStringLiteral(TARSEL_TEST_DATA_DIR "/memory/") + QString::fromLatin1(fixture));
    // readFile returns either the audio or a sentence saying what went wrong. ASSERT macros cannot
    // be used in a function that returns a value, so the failure is recorded and empty samples go
    // back.
    if (auto *sentence = std::get_if<QString>(&read)) {
        ADD_FAILURE() << sentence->toStdString();
        return {};
    }
    return std::get<WavAudio>(read).samples;
}

} // namespace

TEST_F(PhoneMemoryTool, LookbackTotalsReadAsTheirCounts)
{
    const QDateTime morning(QDate(2026, 3, 4), QTime(9, 0), QTimeZone::utc());
    const struct {
        QList<MemoryNote> notes;
        QString header;
    } cases[] = {
        {{note(morning, 12, {todo("Call the painter", false)})}, "2026-03-04  1 note, 12 s, 1 open todo"},
        {{note(morning, 45, {todo("Buy paint", true)}), note(morning.addSecs(600), 90)},
         "2026-03-04  2 notes, 2 min, 0 open todos"},
        {{note(morning, 30, {todo("Buy paint", false), todo("Sand the fence", false)}),
          note(morning.addSecs(60), 29)},
         "2026-03-04  2 notes, 59 s, 2 open todos"},
    };
    for (const auto &c : cases) {
        const MemoryNoteStore store(folder.path());
        // The cases share one folder and one day, so notes left from the previous case would add
        // to this one's totals.
        store.removeAll();
        for (const MemoryNote &n : c.notes)
            store.save(n);
        const QStringList lines = run({"lookback", "--day"});
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(lines.value(0), c.header) << lines.join(u'\n').toStdString();
    }
}

// Recognition gives fragment times in fractions of a second; the store keeps whole seconds. What listen
// prints of each note is what notes prints of it afterwards.
TEST_F(PhoneMemoryTool, ListenPrintsEachNoteAsNotesListsItLater)
{
    // 130 seconds of silence at 2 bytes a sample, long enough that the two spoken parts are
    // expected as two notes.
    const QByteArray silence(130 * 16000 * 2, '\0');
    const QString talk = folder.filePath(QStringLiteral("talk.wav"));
    {
        // The inner block closes the file, which writes out buffered data before the tool opens it
        // by path.
        QFile file(talk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wavFile(QByteArray(16000 * 2, '\0') + samplesOf("venue.wav") + silence +
                           samplesOf("garden.wav")));
    }
    // Notes go to a folder of their own, apart from the recording.
    QTemporaryDir notesFolder;
    const auto tool = [&](const QStringList &args) {
        QStringList lines;
        exitCode = PhoneMemory::run(QStringList{"--dir", notesFolder.path()} + args,
                                    [&](const QString &line) { lines.append(line); });
        return lines;
    };
    const QStringList heard = tool({"listen", talk, "--start", "2026-03-04T09:15:00Z"});
    ASSERT_EQ(exitCode, 0) << heard.join(u'\n').toStdString();
    ASSERT_EQ(heard.last(), QStringLiteral("2 notes from this recording."))
        << heard.join(u'\n').toStdString();

    const QStringList listed = tool({"notes"});
    // The line after "note saved:" describes the note. Stopping one short of the end keeps heard[i
    // + 1] in range.
    for (qsizetype i = 0; i + 1 < heard.size(); ++i) {
        if (heard[i] == u"note saved:") {
            EXPECT_TRUE(listed.contains(heard[i + 1])) << heard[i + 1].toStdString() << "\nnot in:\n"
                                                       << listed.join(u'\n').toStdString();
        }
    }
}
