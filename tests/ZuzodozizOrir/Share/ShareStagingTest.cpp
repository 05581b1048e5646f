// The staged share files: their names, their bytes, what the share sheet keeps of a share and what the
// app reads back; and the share sheet's outcome texts.
#include "ZuzodozizOrir/Share/ShareStaging.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// Written here in lower case with braces, while the file name and the JSON below must show it in
// upper case without them.
const QUuid id = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
// The file stores seconds counted from the start of 2001, so this instant appears in it as 1.5.
// The half second shows that fractions survive writing and reading.
const QDateTime at = QDateTime::fromMSecsSinceEpoch(978307200000 + 1500, Qt::UTC); // 1.5 s after 2001

// stagedId() takes back exactly the spelling that filename() produces, so an id has one file name
// and a foreign file in the same place is not mistaken for a share.
TEST(ShareStagingNames, OnlyTheCanonicalUpperCaseNameIsAStagedFile)
{
    const QString name = ShareStaging::filename(id);
    EXPECT_EQ(name, QStringLiteral("tarsel-share-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.json"));
    EXPECT_EQ(ShareStaging::stagedId(name), id);
    // QUuid::fromString also reads lower case and braces, so a successful parse is not enough to
    // accept a name. The other entries break the prefix, the extension or the id itself.
    for (const QString &bad : {name.toLower(), QStringLiteral("tarsel-share-.json"),
                               QStringLiteral("share-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.json"),
                               QStringLiteral("tarsel-share-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.txt"),
                               QStringLiteral("tarsel-share-{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}.json"),
                               QStringLiteral("tarsel-share-../x.json")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(ShareStaging::stagedId(bad));
    }
}

// Two candidates go in and one comes out. The first, of 9000 bytes, is over the limit and is
// skipped; "short" is chosen and stands in the file as base64, "c2hvcnQ=".
TEST(ShareStagingFile, PreparedBytesKeepOnlyTheAcceptedCandidate)
{
    const StagedShare staged{id, true, false, at, {QByteArray(9000, 'x'), "short"}};
    const auto prepared = ShareStaging::prepareForIntake(staged);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(prepared));
    const QByteArray file = std::get<QByteArray>(prepared);
    // Compares the exact bytes, so the order of the keys, the absence of spaces and the bare id
    // are all fixed here.
    EXPECT_EQ(file, QByteArray(R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","declaredText":true,)"
                               R"("declaredLink":false,"receivedAt":1.5,"candidates":["c2hvcnQ="]})"));
    const StagedShare single{id, true, false, at, {"short"}};
    // The size limit is inclusive: a file of exactly that many bytes is read, and a limit one byte
    // lower refuses the same file. The expected share has one candidate, as the skipped one was
    // never written.
    EXPECT_EQ(ShareStaging::decode(file, file.size()), single);
    EXPECT_FALSE(ShareStaging::decode(file, file.size() - 1));
    EXPECT_FALSE(ShareStaging::decode({}, 1024));
    // The payload leaves out the id and the time, which ShareIntake::receive() takes as separate
    // arguments.
    EXPECT_EQ(ShareStaging::payload(single), (SharePayload{true, false, {"short"}}));
}

// Each failure comes back as a kind, and tooLarge also carries the size. The blank row declares
// both text and a link, which does not help it: without a usable candidate it is still empty.
TEST(ShareStagingFile, PreparationFailures)
{
    using Failure = ShareStaging::PreparationFailure;
    using K = ShareStaging::PreparationFailureKind;
    // Each of the nine would be acceptable alone, so only their number can cause the refusal.
    QList<QByteArray> nine(9, "ok");
    const struct {
        const char *name;
        StagedShare staged;
        Failure expected;
    } rows[] = {
        {"declares nothing", {id, false, false, at, {"text"}}, {K::unsupported}},
        {"nine candidates", {id, true, false, at, nine}, {K::tooManyCandidates}},
        {"8193 bytes", {id, true, false, at, {QByteArray(8193, 'x')}}, {K::tooLarge, 8193}},
        {"blank", {id, true, true, at, {" \n"}}, {K::empty}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = ShareStaging::prepareForIntake(row.staged);
        ASSERT_TRUE(std::holds_alternative<Failure>(result));
        EXPECT_EQ(std::get<Failure>(result), row.expected);
    }
    // encode() checks the number of candidates itself, so skipping the preparation does not get
    // nine of them into a file. The size check that follows is about the written form: 800,000
    // bytes become 1,066,668 base64 characters, more than the 1,048,576 of 1 MiB, although the raw
    // bytes would fit.
    EXPECT_FALSE(ShareStaging::encode({id, true, false, at, nine}));
    // The bundle limit: a share whose file would pass 1 MiB is not written.
    EXPECT_FALSE(ShareStaging::encode({id, true, false, at, {QByteArray(800'000, 'x')}}));
}

// Each row damages one thing in a file that decodes. The answer must be no share at all, never one
// with the damaged part left out.
TEST(ShareStagingFile, DecodeRefusesDefects)
{
    // The additional key "extra" belongs here: it shows that an unknown key does not spoil a file.
    // "aGk=" is base64 for "hi".
    const QByteArray good =
        R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","declaredText":true,"declaredLink":false,"receivedAt":1.5,"candidates":["aGk="],"extra":1})";
    // If the undamaged file stopped decoding, every row below would pass for the wrong reason.
    ASSERT_TRUE(ShareStaging::decode(good, 4096));
    EXPECT_EQ(ShareStaging::decode(good, 4096)->candidates, QList<QByteArray>{"hi"});
    // In the line-break row the raw string puts a backslash and an "n" into the file. That is a
    // valid JSON escape, so the refusal has to come from the base64 check. The last two rows
    // search for the whole file and so replace all of it.
    const struct {
        const char *name;
        QByteArray from, to;
    } rows[] = {
        {"character outside base64", R"("aGk=")", R"("aG k=")"},
        {"line break in base64", R"("aGk=")", R"("aG\nk=")"},
        {"missing padding", R"("aGk=")", R"("aGk")"},
        {"nine candidates", R"(["aGk="])",
         R"(["aGk=","aGk=","aGk=","aGk=","aGk=","aGk=","aGk=","aGk=","aGk="])"},
        {"no receivedAt", R"(,"receivedAt":1.5)", ""},
        {"receivedAt as text", R"("receivedAt":1.5)", R"("receivedAt":"1.5")"},
        {"flag as number", R"("declaredText":true)", R"("declaredText":1)"},
        {"id not a UUID", "0A1B2C3D-4E5F", "ZZZZZZZZ-4E5F"},
        {"id in braces", R"("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D")",
         R"("{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}")"},
        {"not an object", good, "[]"},
        {"malformed", good, "{\"id\":"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray bad = good;
        bad.replace(row.from, row.to);
        // replace() changes nothing when the searched text is not found. This catches a row that
        // no longer matches `good` and would otherwise test the undamaged file.
        ASSERT_NE(bad, good);
        EXPECT_FALSE(ShareStaging::decode(bad, 4096));
    }
}

// Compares the exact wording of each listed outcome and which button goes with it.
TEST(ShareExtensionOutcome, TextsAndButtons)
{
    const struct {
        ShareExtensionOutcome outcome;
        const char *title;
        const char *message;
    } rows[] = {
        {ShareExtensionOutcome::saving, "Adding to Tarsel",
         "Your share stays unsent until you choose a conversation."},
        {ShareExtensionOutcome::saved, "Ready in Tarsel",
         "Open Tarsel to choose a conversation. This inbox is temporary; if you close Tarsel before routing "
         "the "
         "share, share it again. Nothing is sent until you press Send."},
        {ShareExtensionOutcome::unsupported, "No text to share",
         "Tarsel accepts text and web links. Nothing was added."},
        {ShareExtensionOutcome::empty, "No readable text found",
         "Tarsel couldn\u2019t read text from that item. Nothing was added."},
        {ShareExtensionOutcome::tooLarge, "Share is too long",
         "That text is over Tarsel\u2019s 8 KB share limit. Share a shorter selection instead. Nothing was "
         "added."},
        {ShareExtensionOutcome::failed, "Couldn\u2019t save to Tarsel",
         "Nothing was sent. Try sharing the text again."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(title(row.outcome), QString::fromUtf8(row.title));
        EXPECT_EQ(message(row.outcome), QString::fromUtf8(row.message));
        // Saving is the one listed outcome that is still under way: it can be cancelled but not
        // dismissed. For the others it is the reverse.
        const bool saving = row.outcome == ShareExtensionOutcome::saving;
        EXPECT_EQ(canDismiss(row.outcome), !saving);
        EXPECT_EQ(canCancel(row.outcome), saving);
    }
}

} // namespace
