// The stored note form: what is written (sorted keys, no nulls, whole-second dates, upper-case ids), what
// a read refuses, and what a read ignores.
#include "ZuzodozizOrir/Memory/MemoryNote.h"
#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ZuzodozizOrir;

namespace {

// The format accepts text with or without a fraction of a second, and the trailing Z makes the
// result UTC. Text that doesn't parse gives an invalid date instead of an error, so a typo in a
// test shows up only when a later comparison fails.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// Spelled in lower case on purpose: the written form is expected in upper case, so the tests can
// tell a real conversion from a copy of the input.
const QUuid noteId("{6f1c2b2a-1d3e-4c5b-9a8f-0123456789ab}");
const QUuid fragmentId("{aa1c2b2a-1d3e-4c5b-9a8f-0123456789cd}");

MemoryNote fullNote()
{
    MemoryNote note;
    note.id = noteId;
    note.startedAt = at("2026-03-04T09:15:00Z");
    note.endedAt = at("2026-03-04T09:20:30Z");
    note.sources = {MemoryCaptureSource::iPhone, MemoryCaptureSource::bluetoothMic};
    note.transcript = QStringLiteral("We should call the plumber about the leak tomorrow");
    note.memories = QList<MemoryFact>{{fragmentId, QStringLiteral("Ana likes tea"), MemoryFactOrigin::user}};
    // The signature's values go by position: pitch median 4.9, pitch spread 0.12, jitter 0.011,
    // shimmer -0.2, voiced ratio 0.6, frame count 240. The written JSON sorts them by key, so the
    // order there differs.
    note.fragments = QList<MemoryFragment>{
        MemoryFragment::make(fragmentId, QStringLiteral("We should call"), note.startedAt, note.endedAt,
                             MemoryCaptureSource::watch, QStringLiteral("speaker-1"),
                             MemoryVoiceSignature{4.9, 0.12, 0.011, -0.2, 0.6, 240})};
    note.localAudioFiles = QList<QString>{QStringLiteral("a.caf")};
    note.driveMemoryID = QStringLiteral("d1");
    note.driveAccountUserID = QStringLiteral("u1");
    // False is a value here, not an absence: the key has to appear in the written text, unlike an
    // optional that was left unset.
    note.driveUploadPending = false;
    note.title = QStringLiteral("Plumber");
    note.summary = QStringLiteral("The leak needs a plumber.");
    note.todos = {
        {QStringLiteral("Call the plumber"), MemoryOrigin::onDeviceModel, true, QStringLiteral("t9")}};
    note.summaryOrigin = MemoryOrigin::heuristic;
    return note;
}

// Holds just the keys a read insists on. The id is already in lower case, which is why the
// "lower-case id" row of the reading table changes nothing.
nlohmann::json minimalJson()
{
    return nlohmann::json::parse(R"({"endedAt":"2026-03-04T09:20:30Z",
        "id":"6f1c2b2a-1d3e-4c5b-9a8f-0123456789ab","schemaVersion":1,"sources":[],
        "startedAt":"2026-03-04T09:15:00Z","todos":[],"transcript":"hi"})");
}

} // namespace

TEST(MemoryNote, FullNoteRoundTripsAndIsWrittenInStoredForm)
{
    const MemoryNote note = fullNote();
    const nlohmann::json written = note.toJson();
    EXPECT_EQ(MemoryNote::fromJson(written), note);

    // The rfind below starts at position 0, so it can match only at the very front: it's a prefix
    // test, and 0 is its only successful result.
    const std::string text = Json::serialize(written).toStdString();
    // Keys ascending, dates in whole seconds with Z, ids in upper case, no white space.
    EXPECT_EQ(
        text.rfind("{\"driveAccountUserID\":\"u1\",\"driveMemoryID\":\"d1\",\"driveUploadPending\":false,"
                   "\"endedAt\":\"2026-03-04T09:20:30Z\",\"fragments\":[{\"endedAt\":",
                   0),
        0u)
        << text;
    // The fact and the fragment carry a different id, so this text can only come from the note
    // itself.
    EXPECT_NE(text.find("\"id\":\"6F1C2B2A-1D3E-4C5B-9A8F-0123456789AB\""), std::string::npos);
    EXPECT_NE(text.find("{\"boardTaskID\":\"t9\",\"done\":true,\"origin\":\"onDeviceModel\",\"text\""),
              std::string::npos);
    EXPECT_NE(
        text.find("\"voiceSignature\":{\"jitterMedian\":0.011,\"pitchLogMedian\":4.9,\"pitchLogSpread\":0.12,"
                  "\"shimmerMedian\":-0.2,\"voicedFrameCount\":240,\"voicedRatio\":0.6}"),
        std::string::npos);
    // A plain substring search is enough because no text in the full note contains the word
    // "null".
    EXPECT_EQ(text.find("null"), std::string::npos);
    // The first space after the transcript key must be the one behind "We", two characters into
    // the value. A space around the colon would be found earlier and break the equality. The
    // search starts at the key because a fragment holds the same opening words.
    EXPECT_EQ(text.find(' ', text.find("\"transcript\"")),
              text.find("We should", text.find("\"transcript\"")) + 2);
}

TEST(MemoryNote, MinimalNoteWritesExactlyTheRequiredKeys)
{
    MemoryNote note;
    note.id = noteId;
    note.startedAt = at("2026-03-04T09:15:00.750Z");
    note.endedAt = at("2026-03-04T09:20:30Z");
    note.transcript = QStringLiteral("hi");
    // The version isn't set by the test, so this pins the default that new notes are written with.
    EXPECT_EQ(note.schemaVersion, 1);
    EXPECT_EQ(Json::serialize(note.toJson()).toStdString(),
              "{\"endedAt\":\"2026-03-04T09:20:30Z\",\"id\":\"6F1C2B2A-1D3E-4C5B-9A8F-0123456789AB\","
              "\"schemaVersion\":1,\"sources\":[],\"startedAt\":\"2026-03-04T09:15:00Z\",\"todos\":[],"
              "\"transcript\":\"hi\"}");
    // The fraction is cut when written, so the note read back differs from the one saved.
    EXPECT_NE(MemoryNote::fromJson(note.toJson()), note);
}

TEST(MemoryNote, ReadingTable)
{
    using Json = nlohmann::json;
    const struct {
        const char *what;
        // A plain function pointer is enough because the lambdas capture nothing. Each one edits
        // its own fresh copy of the minimal object, so one row can't affect the next.
        void (*change)(Json &);
        bool readable;
    } cases[] = {
        {"minimal", [](Json &) {}, true},
        {"unknown key ignored", [](Json &j) { j["mood"] = "sunny"; }, true},
        {"null optional reads as absent", [](Json &j) { j["summaryOrigin"] = nullptr; }, true},
        {"lower-case id", [](Json &) {}, true},
        {"offset date", [](Json &j) { j["startedAt"] = "2026-03-04T10:15:00+01:00"; }, true},
        {"schema version 7 kept", [](Json &j) { j["schemaVersion"] = 7; }, true},
        {"missing todos", [](Json &j) { j.erase("todos"); }, false},
        {"null transcript", [](Json &j) { j["transcript"] = nullptr; }, false},
        {"source in other case", [](Json &j) { j["sources"] = {"iphone"}; }, false},
        {"unknown summary origin", [](Json &j) { j["summaryOrigin"] = "robot"; }, false},
        {"todo origin unknown",
         [](Json &j) { j["todos"] = Json::parse(R"([{"text":"x","origin":"Heuristic","done":false}])"); },
         false},
        {"todo without done", [](Json &j) { j["todos"] = Json::parse(R"([{"text":"x","origin":"user"}])"); },
         false},
        {"fact origin unknown",
         [](Json &j) {
             j["memories"] = Json::parse(
                 R"([{"id":"6f1c2b2a-1d3e-4c5b-9a8f-0123456789ab","text":"x","origin":"onDeviceModel"}])");
         },
         false},
        {"signature without frame count",
         [](Json &j) {
             // Five of the six signature values are present and only voicedFrameCount is missing.
             // One incomplete nested object makes the whole note unreadable; the fragment isn't
             // dropped on its own.
             j["fragments"] = Json::parse(R"([{"id":"6f1c2b2a-1d3e-4c5b-9a8f-0123456789ab","text":"x",
                 "startedAt":"2026-03-04T09:15:00Z","endedAt":"2026-03-04T09:15:00Z","source":"watch",
                 "voiceSignature":{"pitchLogMedian":1,"pitchLogSpread":1,"jitterMedian":1,"shimmerMedian":1,
                 "voicedRatio":1}}])");
         },
         false},
        {"bad date", [](Json &j) { j["endedAt"] = "2026-03-04 09:20:30"; }, false},
        {"bad uuid", [](Json &j) { j["id"] = "not-a-uuid"; }, false},
        {"done as number",
         [](Json &j) { j["todos"] = Json::parse(R"([{"text":"x","origin":"user","done":1}])"); }, false},
        {"schema version fractional", [](Json &j) { j["schemaVersion"] = 1.5; }, false},
    };
    for (const auto &c : cases) {
        Json json = minimalJson();
        c.change(json);
        if (c.readable) {
            EXPECT_NO_THROW(MemoryNote::fromJson(json)) << c.what;
        } else {
            // The exception type is part of the contract: an error type of the JSON library
            // escaping from the read would fail these rows.
            EXPECT_THROW(MemoryNote::fromJson(json), DecodingError) << c.what;
        }
    }
    // The table only shows that version 7 can be read. Writing it back shows that the number is
    // carried through and not reset to 1.
    Json seven = minimalJson();
    seven["schemaVersion"] = 7;
    EXPECT_EQ(MemoryNote::fromJson(seven).toJson()["schemaVersion"], 7);
}

TEST(MemoryNote, ValuesEqualityAndDuration)
{
    const QDateTime start = at("2026-03-04T09:15:00Z");
    // An end five seconds before the start is raised to the start, so a fragment built through
    // make has no negative length.
    EXPECT_EQ(
        MemoryFragment::make(fragmentId, "x", start, start.addSecs(-5), MemoryCaptureSource::iPhone).endedAt,
        start);
    EXPECT_EQ(MemoryFragment::make(fragmentId, "x", start, start, MemoryCaptureSource::iPhone).endedAt,
              start);

    MemoryNote a = fullNote();
    MemoryNote b = a;
    // The version takes part in equality, even when all the content is the same.
    b.schemaVersion = 2;
    EXPECT_NE(a, b);
    b = a;
    // The same two sources in another order make a different note: sources compare as a list, not
    // as a set.
    b.sources = {MemoryCaptureSource::bluetoothMic, MemoryCaptureSource::iPhone};
    EXPECT_NE(a, b);

    // Assigning endedAt directly skips the kind of correction that make applies to fragments, so
    // the duration comes out as -30 seconds and isn't raised to 0.
    a.endedAt = a.startedAt.addSecs(-30);
    EXPECT_DOUBLE_EQ(a.duration(), -30.0);

    MemoryNote bad = fullNote();
    (*bad.fragments)[0].voiceSignature->jitterMedian = std::numeric_limits<double>::quiet_NaN();
    // JSON has no form for NaN, and the library would write it as null, which breaks the rule that
    // no nulls are stored. The conversion therefore throws, even for a value nested inside a
    // fragment's signature.
    EXPECT_THROW(bad.toJson(), MemoryEncodingError);
}
