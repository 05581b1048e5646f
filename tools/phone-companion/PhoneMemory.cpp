/*
 * Runs one memory command and returns its exit code. The run function takes the shared --dir
 * option, opens a note store on that folder and passes the remaining arguments to one handler.
 * Audio goes from a WAV file through the recogniser, then the listening loop or the watch
 * assembler turns the words into notes, which are saved, read back and printed. The reading
 * commands list the store afresh and group or filter what it gives. Wrong input is thrown as a
 * Failure and ends as one printed sentence in run. Recognition waits in a local Qt event loop, so
 * an application object must exist.
 */
#include "PhoneMemory.h"

#include "Platform/PocketSphinxRecognizer.h"
#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Memory/MemoryFiles.h"
#include "ZuzodozizOrir/Memory/MemoryLookback.h"
#include "ZuzodozizOrir/Memory/MemoryNoteGrouping.h"
#include "ZuzodozizOrir/Memory/MemoryNoteStore.h"
#include "ZuzodozizOrir/Memory/MemoryRecognitionPlanner.h"
#include "ZuzodozizOrir/Memory/MemorySpeakers.h"
#include "ZuzodozizOrir/Memory/MemorySummariser.h"
#include "ZuzodozizOrir/Memory/MemoryTodoExtractor.h"
#include "ZuzodozizOrir/Memory/MemoryWatchAssembler.h"
#include "ZuzodozizOrir/Voice/DictationFlow.h"
#include "ZuzodozizOrir/Voice/MemoryAudioListener.h"
#include "ZuzodozizOrir/Voice/VoiceFrameAnalysis.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTimer>

using namespace ZuzodozizOrir;

namespace PhoneMemory {

// The text has to end in a newline: run cuts off the last character before printing, because out
// takes care of ending the line.
const char usage[] =
    "  memory [--dir DIR] listen FILE.wav [--events FILE] [--start DATE]   notes from a recording\n"
    "  memory [--dir DIR] assemble CHUNKS-DIR                            notes from watch chunks\n"
    "  memory [--dir DIR] notes | day DATE | briefing DATE               the notes kept here\n"
    "  memory [--dir DIR] lookback --day|--week|--month [--search TEXT]   past notes by period\n"
    "  memory [--dir DIR] delete ID | delete-all\n"
    "  memory [--dir DIR] speakers enroll NAME FILE.wav | list | forget ID|--all\n"
    "  memory dictate FILE.wav [--draft TEXT]                             dictation into a composer\n";

namespace {

using Out = std::function<void(const QString &)>;

// Thrown for input a command cannot use, with a sentence ready to print. It does not derive from
// std::exception, so only a handler naming it, like the one in run, catches it.
struct Failure {
    QString sentence;
};

// Removes the option and its value from args, so callers can count what is left as plain
// arguments. For example, "--dir x notes" returns "x" and leaves "notes". An absent option gives a
// null string, and callers test isEmpty, so an empty value reads as absent too.
QString takeOption(QStringList &args, const QString &name)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0)
        return {};
    if (at + 1 >= args.size())
        throw Failure{name + u" needs a value."_qs};
    // The next argument is the value whatever it looks like, even another option. Only the first
    // occurrence is taken; a repeated one stays in args.
    const QString value = args.at(at + 1);
    args.remove(at, 2);
    return value;
}

QString defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/tarsel-phone/memory"_qs;
}

QString localTime(const QDateTime &date)
{
    return date.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_qs);
}

// A missing argument arrives here as an empty string from args.value(0) and gets the same sentence
// as an impossible day such as 2026-02-30.
QDate parseDay(const QString &text)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid())
        throw Failure{u"Write the day as YYYY-MM-DD."_qs};
    return day;
}

// "1 note", "2 notes": a count with its noun.
QString counted(qsizetype count, const QString &one, const QString &many)
{
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}

// Talk under a minute is given in seconds: a look-back of short notes should not read "0 min".
QString talkTime(double seconds)
{
    // The limit is 59.5 because qRound would turn that into 60: 59.4 prints "59 s", 59.5 prints "1
    // min", and 90 prints "2 min".
    if (seconds < 59.5)
        return QString::number(qRound(seconds)) + u" s"_qs;
    return QString::number(qRound(seconds / 60)) + u" min"_qs;
}

// The id is printed without braces, which is the 36-character form that the delete command asks
// for.
void printNote(const MemoryNote &note, const Out &out)
{
    out(localTime(note.startedAt) + u"  "_qs + MemoryNoteGrouping::displayTitle(note, 8) + u"  ("_qs +
        QString::number(qRound(note.duration())) + u" s)  "_qs + note.id.toString(QUuid::WithoutBraces));
    for (const MemoryTodo &todo : note.todos)
        out(u"    todo: "_qs + (todo.done ? u"[x] "_qs : u"[ ] "_qs) + todo.text);
    // A note may have no fact list at all. The temporary list from value_or lives until the loop
    // ends, so iterating over it directly is fine.
    for (const MemoryFact &fact : note.memories.value_or(QList<MemoryFact>{}))
        out(u"    fact: "_qs + fact.text);
}

// The note as the store keeps it: its times in whole seconds, so what listen prints agrees with what
// notes, day and lookback print later.
MemoryNote saveAndReload(const MemoryNoteStore &store, const MemoryNote &note)
{
    // If the store gives nothing back, the note as it was before saving is returned, so callers
    // have one to print either way.
    store.save(note);
    return store.load(note.id).value_or(note);
}

// Reports the files that could not be read and still returns the other notes, so one damaged file
// does not hide the rest from notes, briefing and lookback.
QList<MemoryNote> listed(const MemoryNoteStore &store, const Out &out)
{
    const auto listing = store.all();
    for (const QString &name : listing.unreadable)
        out(u"Could not read "_qs + name + u"; it is left as it is."_qs);
    return listing.notes;
}

// This computer's recogniser as Memory's listening loop uses it: one leg's audio in, its words out.
MemoryLegResult recognizeWith(Platform::PocketSphinxRecognizer &recognizer, const QByteArray &samples)
{
    // The counter outlives the call, so each leg or chunk begins under a number not used here
    // before, starting at 1, even when one recogniser serves them all.
    static quint64 session = 0;
    ++session;
    MemoryLegResult result;
    bool finished = false;
    QEventLoop loop;
    // The callback writes to this function's locals by reference, so it must not run after the
    // return; that is why cancel comes before the result is handed back.
    recognizer.begin(session, [&](const SpeechRecognitionResult &report) {
        if (report.error) {
            result.errorDomain = PocketSphinxOutcome::domain.toString();
            result.errorCode = PocketSphinxOutcome::decodeFailed;
        } else if (report.isFinal) {
            result.text = report.text.value_or(QString()).trimmed();
            // An empty final result becomes an error with its own code, apart from a failed
            // decode. The text stays set to an empty string, so callers look at the error before
            // the text.
            if (result.text->isEmpty()) {
                result.errorDomain = PocketSphinxOutcome::domain.toString();
                result.errorCode = PocketSphinxOutcome::emptyHypothesis;
            }
        } else {
            // Partial results are ignored here: a leg wants only its final words, and the wait
            // goes on.
            return;
        }
        finished = true;
        loop.quit();
    });
    recognizer.append(samples);
    recognizer.endAudio();
    // Gives up after 120000 ms, two minutes. The loop is the timer's receiver, so a timer still
    // pending when this function returns dies with it.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    // The final report may already have come during append or endAudio. Calling quit on a loop
    // that is not yet running has no effect, so entering it then would wait out the whole two
    // minutes.
    if (!finished)
        loop.exec();
    recognizer.cancel();
    // Running out of time is reported as a failed decode, so a result never comes back with
    // neither text nor error.
    if (!finished) {
        result.errorDomain = PocketSphinxOutcome::domain.toString();
        result.errorCode = PocketSphinxOutcome::decodeFailed;
    }
    return result;
}

// The tool's live activity: a line each time what the lock screen would show changes.
class PrintedActivity final : public MemoryActivityPresenter {
public:
    explicit PrintedActivity(Out out)
        : m_out(std::move(out))
    {
    }
    void present(const std::optional<MemoryActivityContent> &content) override
    {
        // An empty optional means that the activity is over, not that nothing changed.
        if (!content) {
            m_out(u"activity: ended"_qs);
            return;
        }
        m_out(u"activity: "_qs + toString(content->status) + u", "_qs + content->detail +
              (content->canResume ? u" (can resume)"_qs : QString()));
    }

private:
    Out m_out;
};

// Turns one recording into saved notes. Options are taken out of args first, so that exactly one
// argument, the file, must remain; every argument is checked before the recogniser is made.
int listen(QStringList args, const MemoryNoteStore &store, const Out &out)
{
    MemoryAudioListener::Options options;
    if (const QString events = takeOption(args, u"--events"_qs); !events.isEmpty()) {
        QFile file(events);
        if (!file.open(QIODevice::ReadOnly))
            throw Failure{u"Could not open "_qs + events + u'.'};
        auto parsed = MemoryAudioListener::parseEvents(QString::fromUtf8(file.readAll()));
        // The result is either the parsed events or a sentence saying what is wrong with them.
        // WavAudio::readFile answers in the same way, so both are tested for the sentence first.
        if (auto *sentence = std::get_if<QString>(&parsed))
            throw Failure{*sentence};
        options.events = std::get<QList<MemoryTimedEvent>>(parsed);
    }
    const QString start = takeOption(args, u"--start"_qs);
    if (args.size() != 1)
        throw Failure{u"Name one WAV file: memory listen FILE.wav"_qs};
    auto read = WavAudio::readFile(args.first());
    if (auto *sentence = std::get_if<QString>(&read))
        throw Failure{*sentence};
    const WavAudio audio = std::get<WavAudio>(read);
    if (start.isEmpty()) {
        // The recording ended when the file was last written.
        const QDateTime written = QFileInfo(args.first()).lastModified().toUTC();
        options.startedAt = written.addMSecs(-qint64(audio.duration() * 1000));
    } else {
        // Qt reads an ISO time without an offset as local time; a trailing Z makes it UTC.
        options.startedAt = QDateTime::fromString(start, Qt::ISODate);
        if (!options.startedAt.isValid())
            throw Failure{u"Write --start as a date and time, for example 2026-03-04T09:15:00Z."_qs};
    }
    // Cuts the start to whole seconds, as the store keeps times. A file last written at 10:00:30
    // with 12.5 s of audio starts at 10:00:17.500, which becomes 10:00:17.
    options.startedAt = options.startedAt.addMSecs(-options.startedAt.time().msec());

    auto recognizer = Platform::PocketSphinxRecognizer::make(u"en_US"_qs);
    // Making the recogniser can fail outright or give one that is not available; both end in the
    // same refusal. The refusal is dereferenced untested, so these arguments must keep yielding a
    // sentence.
    if (!recognizer || !recognizer->isAvailable())
        throw Failure{*MemoryRefusal::onDevice(false, false, u"English"_qs) +
                      u" (Install pocketsphinx-en-us.)"_qs};
    // The route of a recorded file is this computer's own microphone.
    options.source = MemoryRouteSource::source({});

    int saved = 0;
    PrintedActivity activity(out);
    // The callbacks and the activity refer to locals of this function, so they may be used only
    // while this call runs.
    MemoryAudioListener::run(audio, options,
                             [&](const QByteArray &samples) { return recognizeWith(*recognizer, samples); },
                             {out,
                              [&](const MemoryNote &note) {
                                  const MemoryNote kept = saveAndReload(store, note);
                                  ++saved;
                                  out(u"note saved:"_qs);
                                  printNote(kept, out);
                              },
                              &activity});
    // A recording without any note is still a success: it prints "0 notes from this recording."
    // and returns 0.
    out(QString::number(saved) + (saved == 1 ? u" note"_qs : u" notes"_qs) + u" from this recording."_qs);
    return 0;
}

// A finished note gets its title, todos and facts as the listening loop gives them.
MemoryNote completed(const MemoryNote &note)
{
    // Facts are taken from the summarised note, so the summary is applied first. When none are
    // found, the fact list stays as it was instead of becoming an empty list.
    MemoryNote finished = MemorySummariser::apply(MemorySummariser::heuristic(note.transcript), note);
    if (const QList<MemoryFact> facts = MemoryFactExtractor::extract(finished.transcript); !facts.isEmpty())
        finished.memories = facts;
    return finished;
}

// A chunk record file holds the chunk's JSON, bare or under its metadata key as the watch sends it.
std::optional<MemoryWatchChunk> readChunk(const QString &path)
{
    // An unopened file, broken JSON, a record of the wrong shape and a negative index all come
    // back as nothing, and assemble then skips the file and goes on.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        const nlohmann::json value = Json::parseOrThrow(file.readAll());
        const char *key = MemoryWatchChunk::metadataKey;
        // The key is looked up only when the value is an object. A record wrapped under the key is
        // unwrapped first; any other value goes to fromJson as it stands.
        const MemoryWatchChunk chunk =
            MemoryWatchChunk::fromJson(value.is_object() && value.contains(key) ? value.at(key) : value);
        if (chunk.index < 0)
            return std::nullopt;
        return chunk;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

// Watch recordings from a folder of chunk records (NAME.json) beside their audio (NAME.wav), taken in
// any order with duplicates: the assembler puts each recording back together.
int assemble(const QStringList &args, const MemoryNoteStore &store, const Out &out)
{
    if (args.size() != 1)
        throw Failure{u"Name one folder of chunks: memory assemble DIR"_qs};
    const QDir folder(args.first());
    if (!folder.exists())
        throw Failure{u"There is no folder "_qs + args.first() + u'.'};
    auto recognizer = Platform::PocketSphinxRecognizer::make(u"en_US"_qs);
    if (!recognizer || !recognizer->isAvailable())
        throw Failure{*MemoryRefusal::onDevice(false, false, u"English"_qs) +
                      u" (Install pocketsphinx-en-us.)"_qs};

    // One assembler sees every chunk in the folder, so chunks of several recordings may be mixed.
    // Each receive returns the notes that are ready by then, which can be none.
    MemoryWatchAssembler assembler;
    int saved = 0;
    const auto keep = [&](const QList<MemoryNote> &notes) {
        for (const MemoryNote &note : notes) {
            const MemoryNote kept = saveAndReload(store, completed(note));
            ++saved;
            out(u"note saved:"_qs);
            printNote(kept, out);
        }
    };
    const QStringList records = folder.entryList({u"*.json"_qs}, QDir::Files, QDir::Name);
    if (records.isEmpty())
        throw Failure{u"The folder holds no chunk records (NAME.json beside NAME.wav)."_qs};
    QDateTime latest;
    for (const QString &name : records) {
        const auto chunk = readChunk(folder.filePath(name));
        if (!chunk) {
            out(name + u": not a chunk record; skipped."_qs);
            continue;
        }
        std::optional<QString> text;
        // Only the last suffix is replaced: "a.b.json" pairs with "a.b.wav".
        const QString wav = folder.filePath(QFileInfo(name).completeBaseName() + u".wav"_qs);
        auto read = WavAudio::readFile(wav);
        // Unreadable audio does not drop the chunk. It is still received, without text, so the
        // assembler learns its index and whether it is the last one.
        if (auto *sentence = std::get_if<QString>(&read)) {
            out(name + u": "_qs + *sentence + u" The chunk counts as silent."_qs);
        } else {
            const MemoryLegResult result = recognizeWith(*recognizer, std::get<WavAudio>(read).samples);
            if (!result.isError())
                text = result.text;
        }
        out(u"chunk "_qs + QString::number(chunk->index) + (chunk->isLast ? u" (last)"_qs : QString()) +
            u" of "_qs + chunk->recordingID.toString(QUuid::WithoutBraces) + u": "_qs +
            text.value_or(u"(no words)"_qs));
        // File names need not follow time, so the newest end is tracked separately for the expiry
        // after the loop.
        if (!latest.isValid() || chunk->endedAt > latest)
            latest = chunk->endedAt;
        // The chunks arrive as fast as they are read; a recording's time is its chunks' own.
        keep(assembler.receive(*chunk, text, chunk->endedAt));
    }
    if (assembler.openRecordings() > 0) {
        out(QString::number(assembler.openRecordings()) +
            u" recording(s) lack chunks; each ends with what arrived."_qs);
        // An open recording means at least one chunk was received, so latest is valid here. One
        // second past the newest end puts the given time after every chunk, and the 0 leaves no
        // further waiting time.
        keep(assembler.expire(latest.addSecs(1), 0));
    }
    out(QString::number(saved) + (saved == 1 ? u" note"_qs : u" notes"_qs) + u" from these chunks."_qs);
    return 0;
}

// Enrolled voices live beside the notes' folder, not in it: every .json file there is a note.
MemorySpeakerProfileStore speakerStore(const QString &notesFolder)
{
    // cleanPath drops a trailing slash, without which path() would return the notes' folder
    // itself. Both "/x/memory" and "/x/memory/" give "/x/memory-voices.json". Note folders with
    // the same parent therefore share their voices.
    return MemorySpeakerProfileStore(QFileInfo(QDir::cleanPath(notesFolder)).path() +
                                     u"/memory-voices.json"_qs);
}

// For commands that cannot go on without the audio. assemble calls readFile itself, because there
// a missing file only makes a chunk silent.
WavAudio readWav(const QString &path)
{
    auto read = WavAudio::readFile(path);
    if (auto *sentence = std::get_if<QString>(&read))
        throw Failure{*sentence};
    return std::get<WavAudio>(read);
}

// Loads all the profiles, changes them in the matcher and writes the whole list back. The file is
// saved only after a change succeeded, so refused input leaves it as it was.
int speakers(QStringList args, const QString &notesFolder, const Out &out)
{
    const MemorySpeakerProfileStore store = speakerStore(notesFolder);
    MemorySpeakerMatcher matcher(store.load());
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (command == u"enroll") {
        if (args.size() != 2)
            throw Failure{u"Write: memory speakers enroll NAME FILE.wav"_qs};
        const WavAudio audio = readWav(args[1]);
        const auto frames = VoiceFrameAnalysis::of(audio);
        const auto signature =
            MemoryVoiceSignatures::make(frames.pitchLog, frames.jitter, frames.shimmer, frames.voicing);
        if (!signature)
            throw Failure{u"The recording holds too little clear voice; record a few seconds of speech."_qs};
        // Say who this voice already sounds like before adding it, so a second take is noticed.
        const MemorySpeakerMatch before = matcher.match(*signature);
        // The creation time is cut to whole seconds, as for notes. A refused name gives no profile
        // and stops here, before anything is printed or saved.
        const auto profile = matcher.enroll(args[0], *signature, now.addMSecs(-now.time().msec()));
        if (!profile)
            throw Failure{u"A name has 1 to 60 characters."_qs};
        // The profile is read only for a match. A confidence of 0.874 prints as 87%. The match is
        // a notice only; the new voice is enrolled all the same.
        if (before.kind == MemorySpeakerMatch::Kind::matched)
            out(u"This voice sounds like "_qs + before.profile->name + u" ("_qs +
                QString::number(qRound(before.confidence * 100)) + u"%); enrolled as its own voice."_qs);
        store.save(matcher.profiles);
        out(u"Enrolled "_qs + profile->name + u" ("_qs + profile->id + u")."_qs);
        return 0;
    }
    if (command == u"list") {
        if (matcher.profiles.isEmpty())
            out(u"No voices enrolled."_qs);
        for (const auto &profile : matcher.profiles)
            out(profile.id + u"  "_qs + profile.name + u"  enrolled "_qs + localTime(profile.createdAt) +
                u"  ("_qs + QString::number(profile.signature.voicedFrameCount) + u" voiced frames)"_qs);
        return 0;
    }
    if (command == u"forget") {
        // Tested ahead of the argument count and the lookup, so "--all" is never taken for a
        // voice's id.
        if (args.value(0) == u"--all") {
            store.forgetAll();
            out(u"Every voice is forgotten."_qs);
            return 0;
        }
        if (args.size() != 1)
            throw Failure{u"Write: memory speakers forget ID (or --all)"_qs};
        if (!matcher.forget(args[0])) {
            out(u"There is no such voice."_qs);
            return 1;
        }
        store.save(matcher.profiles);
        out(u"Forgotten."_qs);
        return 0;
    }
    throw Failure{u"speakers takes enroll, list or forget."_qs};
}

// Dictation into a composer that already holds the draft: each partial result replaces the live words,
// the typed text stays as it was.
int dictate(QStringList args, const Out &out)
{
    // The flow owns the composer's text: begin gives it the typed draft, hear replaces the live
    // words, and finish returns the text to keep. Nothing is saved as a note.
    DictationFlow flow;
    const QString draft = takeOption(args, u"--draft"_qs);
    if (args.size() != 1)
        throw Failure{u"Write: memory dictate FILE.wav [--draft TEXT]"_qs};
    const WavAudio audio = readWav(args.first());
    auto recognizer = Platform::PocketSphinxRecognizer::make(u"en_US"_qs);
    if (!recognizer || !recognizer->isAvailable()) {
        flow.refuse(*MemoryRefusal::onDevice(false, false, u"English"_qs) +
                    u" (Install pocketsphinx-en-us.)"_qs);
        out(*flow.refusal());
        return 1;
    }
    flow.begin(draft);
    QString shown = flow.draft();
    out(u"draft: "_qs + shown);
    bool finished = false;
    bool failed = false;
    QEventLoop loop;
    // This recogniser is new and serves one session, so the fixed number 1 is enough. An error and
    // a final result both end the wait; a partial result only updates the draft.
    recognizer->begin(1, [&](const SpeechRecognitionResult &report) {
        if (report.error) {
            failed = true;
        } else {
            flow.hear(report.text.value_or(QString()));
            // Compares with the last printed draft, so a partial result that changes nothing
            // prints no line.
            if (flow.draft() != shown) {
                shown = flow.draft();
                out(u"draft: "_qs + shown);
            }
            if (!report.isFinal)
                return;
        }
        finished = true;
        loop.quit();
    });
    // In 100 ms blocks, as a microphone would deliver them.
    constexpr qsizetype block = 2 * WavAudio::sampleRate / 10;
    // A sample takes two bytes, so a rate of 16000 would give blocks of 3200 bytes. The last block
    // may be shorter, since mid stops at the end of the data.
    for (qsizetype at = 0; at < audio.samples.size(); at += block)
        recognizer->append(audio.samples.mid(at, block));
    recognizer->endAudio();
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    // As in recognizeWith, the loop is entered only if the result has not come yet.
    if (!finished)
        loop.exec();
    recognizer->cancel();
    // The flow is finished even after an error or a timeout, so the words heard until then stay in
    // the composer.
    const QString text = flow.finish();
    // A timeout sets neither flag, so failed alone would miss it.
    if (failed || !finished) {
        out(u"Speech recognition stopped; the draft keeps what was heard."_qs);
        out(u"composer: "_qs + text);
        return 1;
    }
    out(u"composer: "_qs + text);
    return 0;
}

// Day limits follow this computer's time zone, and the first day of the week follows its locale,
// so notes, day, briefing and lookback agree on which day a note belongs to.
MemoryCalendar calendar()
{
    return {QTimeZone::systemTimeZone(), QLocale().firstDayOfWeek()};
}

int notes(const MemoryNoteStore &store, const Out &out)
{
    const QList<MemoryNote> all = listed(store, out);
    if (all.isEmpty())
        out(u"No notes yet."_qs);
    for (const auto &day : MemoryNoteGrouping::byDay(all, calendar().zone)) {
        out(QLocale().toString(day.day.date(), QLocale::LongFormat));
        for (const MemoryNote &note : day.notes)
            printNote(note, out);
    }
    return 0;
}

int briefing(const QDate &day, const MemoryNoteStore &store, const Out &out)
{
    const auto made = MemoryDailyBriefing::make(listed(store, out), day, calendar());
    // A day without conversations is an ordinary answer, so the exit code is 0.
    if (!made) {
        out(u"No conversations on "_qs + day.toString(Qt::ISODate) + u'.');
        return 0;
    }
    out(QString::number(made->conversationCount) +
        (made->conversationCount == 1 ? u" conversation"_qs : u" conversations"_qs));
    for (const QString &highlight : made->highlights)
        out(u"  * "_qs + highlight);
    for (const QString &todo : made->openTodos)
        out(u"  [ ] "_qs + todo);
    return 0;
}

int lookback(QStringList args, const MemoryNoteStore &store, const Out &out)
{
    const QString search = takeOption(args, u"--search"_qs);
    std::optional<MemoryLookback::Period> period;
    // The search option and its text are already gone, or "--search" would be read here as a
    // period. "--week" becomes "week" for the lookup, and an unknown name leaves the period empty
    // and is refused. With several periods the last one counts.
    for (const QString &arg : args) {
        if (arg.startsWith(u"--"))
            period = fromString<MemoryLookback::Period>(arg.mid(2));
        if (!period)
            throw Failure{u"lookback takes --day, --week or --month."_qs};
    }
    // Without any argument the look-back is by day.
    if (!period)
        period = MemoryLookback::Period::day;
    QList<MemoryNote> notes = listed(store, out);
    if (!search.isEmpty()) {
        notes = MemoryLookback::search(notes, search);
        if (notes.isEmpty())
            out(u"No notes match."_qs);
    }
    for (const auto &group : MemoryLookback::groups(notes, *period, calendar())) {
        out(group.start.toLocalTime().toString(u"yyyy-MM-dd"_qs) + u"  "_qs +
            counted(group.notes.size(), u"note"_qs, u"notes"_qs) + u", "_qs +
            talkTime(group.totalDuration()) + u", "_qs +
            counted(group.openTodos(), u"open todo"_qs, u"open todos"_qs));
        for (const MemoryNote &note : group.notes)
            printNote(note, out);
    }
    return 0;
}

} // namespace

int run(QStringList args, const Out &out)
{
    try {
        // Taken before the command is read, so --dir may stand before or after it.
        QString folder = takeOption(args, u"--dir"_qs);
        if (folder.isEmpty())
            folder = defaultFolder();
        const MemoryNoteStore store(folder);
        const QString command = args.isEmpty() ? QString() : args.takeFirst();
        if (command == u"listen")
            return listen(args, store, out);
        if (command == u"speakers")
            return speakers(args, folder, out);
        if (command == u"dictate")
            return dictate(args, out);
        if (command == u"assemble")
            return assemble(args, store, out);
        if (command == u"notes")
            return notes(store, out);
        if (command == u"day") {
            const QDate day = parseDay(args.value(0));
            const auto dayNotes = store.notesOn(day, calendar().zone);
            if (dayNotes.isEmpty())
                out(u"No notes on "_qs + day.toString(Qt::ISODate) + u'.');
            for (const MemoryNote &note : dayNotes)
                printNote(note, out);
            return 0;
        }
        if (command == u"briefing")
            return briefing(parseDay(args.value(0)), store, out);
        if (command == u"lookback")
            return lookback(args, store, out);
        if (command == u"delete") {
            const QUuid id(args.value(0));
            // Text that is no UUID gives a null id. The length check admits only the 36-character
            // form that notes prints, since QUuid would also accept one in braces, which has 38.
            if (id.isNull() || args.value(0).size() != 36)
                throw Failure{u"Name the note by its id, as notes lists it."_qs};
            // Looked up first, so an unknown id ends with exit code 1 instead of "Deleted."
            if (!store.load(id)) {
                out(u"There is no such note."_qs);
                return 1;
            }
            store.remove(id);
            out(u"Deleted."_qs);
            return 0;
        }
        if (command == u"delete-all") {
            store.removeAll();
            out(u"Every note is deleted."_qs);
            return 0;
        }
        // A missing or unknown command ends here with 2, while refused input and store errors end
        // with 1.
        out(u"usage: phone-companion memory COMMAND"_qs);
        out(QString::fromLatin1(usage).chopped(1));
        return 2;
    } catch (const Failure &failure) {
        out(failure.sentence);
    } catch (const MemoryStoreError &error) {
        // Both arms are made into a QString because, with Qt's string builder turned on, the two
        // concatenations would have different types and the conditional would not compile.
        out(error.kind() == MemoryStoreError::Kind::unreadable
                ? QString(u"Could not read the note file "_qs + error.detail() + u'.')
                : QString(u"Could not change the notes: "_qs + error.detail()));
    }
    return 1;
}

} // namespace PhoneMemory
