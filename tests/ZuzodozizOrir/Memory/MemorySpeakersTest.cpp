// Voice signatures from frame measurements, matching them against enrolled voices, and the file that
// keeps those voices.
#include "ZuzodozizOrir/Memory/MemorySpeakers.h"
#include "ZuzodozizOrir/Memory/MemoryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ZuzodozizOrir;
using Kind = MemorySpeakerMatch::Kind;

namespace {

// NaN gives false for both "less than" and "greater than", so a range check that only looks for
// values outside the limits would let it through. The tests use it to show that such values are
// refused.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// A whole second in UTC, so it comes back unchanged from the file, which drops fractions.
const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC);

std::vector<double> repeated(size_t count, double value)
{
    return std::vector<double>(count, value);
}

// A signature inside all the accepted ranges, with values in the order pitch median, pitch spread,
// jitter, shimmer, voiced ratio, frame count. Only shimmer varies, so a test can move a voice away
// along one feature.
MemoryVoiceSignature voice(double shimmer = 2)
{
    return {4.8, 0.1, 0.02, shimmer, 0.8, 40};
}

MemorySpeakerProfile profile(const QString &id, const QString &name, MemoryVoiceSignature signature = voice())
{
    return MemorySpeakerProfile::make(id, name, signature, t0, t0);
}

// Both ids are lower-case and 36 characters long, as a valid profile needs. idA sorts before idB,
// and the ranking test relies on that.
const QString idA = u"aaaaaaaa-0000-4000-8000-000000000001"_qs;
const QString idB = u"bbbbbbbb-0000-4000-8000-000000000002"_qs;

} // namespace

TEST(MemoryVoiceSignature, FramesToSignature)
{
    // Seven frames are too few; eight all voiced give ratio 1.
    EXPECT_EQ(MemoryVoiceSignatures::make(repeated(7, 5), repeated(7, 0.1), repeated(7, 1), repeated(7, 0.9)),
              std::nullopt);
    const auto eight =
        MemoryVoiceSignatures::make(repeated(8, 5), repeated(8, 0.1), repeated(8, 1), repeated(8, 0.9));
    ASSERT_TRUE(eight);
    // Equal pitches leave no deviation from the median, so the spread is 0. The remaining values
    // are jitter 0.1, shimmer 1, ratio 8/8 and the count.
    EXPECT_EQ(*eight, (MemoryVoiceSignature{5, 0, 0.1, 1, 1, 8}));

    // Lists of 10, 12, 12 and 9 frames: n is 9, the frames past it take no part.
    std::vector<double> pitch = repeated(10, 5);
    pitch[9] = 11;
    const auto shortest =
        MemoryVoiceSignatures::make(pitch, repeated(12, 0.1), repeated(12, 1), repeated(9, 0.9));
    ASSERT_TRUE(shortest);
    // The pitch of 11 in the tenth frame wouldn't move a median of fives anyway, so it's this
    // count that shows the frame was left out.
    EXPECT_EQ(shortest->voicedFrameCount, 9);
    EXPECT_EQ(shortest->pitchLogMedian, 5);

    // 8 voiced of 15 (0.533) is too little; 9 of 16 (0.5625) is enough.
    std::vector<double> voicing15 = repeated(15, 0.2);
    // Only the first eight frames get a voicing of 0.9; the rest stay at 0.2, which is too low to
    // count as voiced. There are enough voiced frames here, so it's the ratio that refuses the
    // signature.
    std::fill_n(voicing15.begin(), 8, 0.9);
    EXPECT_EQ(MemoryVoiceSignatures::make(repeated(15, 5), repeated(15, 0.1), repeated(15, 1), voicing15),
              std::nullopt);
    std::vector<double> voicing16 = repeated(16, 0.2);
    std::fill_n(voicing16.begin(), 9, 0.9);
    const auto enough =
        MemoryVoiceSignatures::make(repeated(16, 5), repeated(16, 0.1), repeated(16, 1), voicing16);
    ASSERT_TRUE(enough);
    EXPECT_DOUBLE_EQ(enough->voicedRatio, 0.5625);
}

TEST(MemoryVoiceSignature, UnusableFramesCountButGiveNothing)
{
    // Ten frames: voicing exactly 0.55 counts as voiced; a log-pitch of 12.5, a NaN jitter and an
    // infinite shimmer are skipped but still count, so 7 voiced of 10 is below the eight needed.
    std::vector<double> pitch = repeated(10, 5), jitter = repeated(10, 0.1), shimmer = repeated(10, 1),
                        voicing = repeated(10, 0.55);
    // Each bad value sits in a different frame and a different list. One unusable measurement
    // rules out its whole frame, so three frames are lost, not one.
    pitch[0] = 12.5;
    jitter[1] = notANumber;
    shimmer[2] = inf;
    EXPECT_EQ(MemoryVoiceSignatures::make(pitch, jitter, shimmer, voicing), std::nullopt);
    // Fourteen frames with one skipped: 13 voiced of 14.
    std::vector<double> pitch14 = repeated(14, 5);
    pitch14[3] = 12.5;
    const auto signature =
        MemoryVoiceSignatures::make(pitch14, repeated(14, 0.1), repeated(14, 1), repeated(14, 0.55));
    ASSERT_TRUE(signature);
    // The skipped frame stays in the divisor. Leaving it out would give 13 of 13 and make the
    // recording look better voiced than it was.
    EXPECT_DOUBLE_EQ(signature->voicedRatio, 13.0 / 14.0);
}

TEST(MemoryVoiceSignature, MediansSpreadAndSignedShimmer)
{
    // Eight voiced frames (an even count): each median is the mean of the two middle values.
    const std::vector<double> pitch{4, 5, 6, 7, 8, 9, 10, 11};
    // Sorted, the middle values are -3 and -2, giving -2.5. Taking magnitudes first would give
    // +2.5, so this list shows that the sign is kept.
    const std::vector<double> shimmer{-3, -2, -1, -4, -5, 1, 2, -6};
    const auto signature =
        MemoryVoiceSignatures::make(pitch, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}, shimmer, repeated(8, 1));
    ASSERT_TRUE(signature);
    EXPECT_DOUBLE_EQ(signature->pitchLogMedian, 7.5);
    // The spread is the median distance from the pitch median, not a standard deviation. Sorted,
    // the two middle distances are 1.5 and 2.5, so the result is 2.
    EXPECT_DOUBLE_EQ(signature->pitchLogSpread, 2); // deviations 3.5 2.5 1.5 .5 .5 1.5 2.5 3.5
    EXPECT_DOUBLE_EQ(signature->jitterMedian, 0.45);
    EXPECT_DOUBLE_EQ(signature->shimmerMedian, -2.5);
}

TEST(MemorySpeakerProfile, Validity)
{
    EXPECT_TRUE(profile(idA, u"Ana"_qs).isValid());
    // make trims the name, so a name of blanks only becomes empty and then fails validity, as a
    // row below shows.
    EXPECT_EQ(profile(idA, u"  Ana \n"_qs).name, u"Ana"_qs);
    // Each row breaks one rule and leaves the rest in order, so a failure points to a single
    // check. Building an invalid profile is allowed; isValid is what reports it.
    const struct {
        const char *why;
        MemorySpeakerProfile profile;
    } invalid[] = {
        {"upper-case id", profile(idA.toUpper(), u"Ana"_qs)},
        {"short id", profile(idA.left(35), u"Ana"_qs)},
        {"empty name", profile(idA, u"   "_qs)},
        {"61 characters", profile(idA, QString(61, u'x'))},
        {"pitch", profile(idA, u"Ana"_qs, {12.01, 0.1, 0.02, 2, 0.8, 40})},
        {"spread", profile(idA, u"Ana"_qs, {4.8, -0.01, 0.02, 2, 0.8, 40})},
        {"jitter", profile(idA, u"Ana"_qs, {4.8, 0.1, 1.01, 2, 0.8, 40})},
        {"shimmer", profile(idA, u"Ana"_qs, {4.8, 0.1, 0.02, -80.5, 0.8, 40})},
        {"ratio", profile(idA, u"Ana"_qs, {4.8, 0.1, 0.02, 2, 0.54, 40})},
        {"frames", profile(idA, u"Ana"_qs, {4.8, 0.1, 0.02, 2, 0.8, 7})},
        {"NaN", profile(idA, u"Ana"_qs, {notANumber, 0.1, 0.02, 2, 0.8, 40})},
        {"date", MemorySpeakerProfile::make(idA, u"Ana"_qs, voice(), QDateTime(), t0)},
    };
    for (const auto &c : invalid)
        EXPECT_FALSE(c.profile.isValid()) << c.why;
    // Sixty user-perceived characters are allowed even when they take more code units.
    EXPECT_TRUE(profile(idA, QString(60, u'x').replace(0, 1, u"e\u0301"_qs)).isValid());
    // Every value lies exactly on a limit: pitch -12, spread 24, jitter 1, shimmer 80, ratio 0.55
    // and 8 frames. The limits themselves are accepted, while 12.01 or 0.54 in the table above
    // isn't.
    EXPECT_TRUE(profile(idA, u"Ana"_qs, {-12, 24, 1, 80, 0.55, 8}).isValid());
}

TEST(MemorySpeakerMatcher, ThresholdsAndScreening)
{
    const struct {
        // NaN and both infinities fall back to the default of 0.82. Finite values are held between
        // 0.5 and 0.98, so 0.3 becomes 0.5 and 0.99 becomes 0.98.
        double given, kept;
    } thresholds[] = {{notANumber, 0.82}, {inf, 0.82},  {-inf, 0.82}, {0.3, 0.5},
                      {0.99, 0.98},       {0.98, 0.98}, {0.7, 0.7}};
    for (const auto &c : thresholds)
        EXPECT_EQ(MemorySpeakerMatcher({}, c.given).confidenceThreshold(), c.kept) << c.given;

    MemorySpeakerMatcher matcher({profile(idA.toUpper(), u"Upper"_qs), profile(idB, u"Ben"_qs)});
    // The constructor drops the profile with the upper-case id without reporting it and keeps the
    // valid one.
    ASSERT_EQ(matcher.profiles.size(), 1);
    // A list assigned directly is screened again when matching.
    matcher.profiles = {profile(idA.toUpper(), u"Upper"_qs)};
    // No confidence at all means there was nobody to compare with. That differs from a confidence
    // of 0, which means a candidate was compared and was as far away as can be.
    EXPECT_EQ(matcher.match(voice()), MemorySpeakerMatch::unknown(std::nullopt));
    EXPECT_EQ(MemorySpeakerMatcher().match(voice()), MemorySpeakerMatch::unknown(std::nullopt));
}

TEST(MemorySpeakerMatcher, ConfidenceAndTheFarFeatureRule)
{
    const MemorySpeakerProfile ana = profile(idA, u"Ana"_qs, voice(2));
    // Shimmer differences are divided by 6, and each whole unit costs 0.2 of confidence. From
    // Ana's 2, a shimmer of 5 is 3/6 = 0.5 away and gives 1 - 0.2 * 0.5 = 0.9; a shimmer of 8 is
    // 1.0 away and gives 0.8. At 200 the sum would fall far below zero, so it's held at 0.
    const struct {
        double shimmer;
        double threshold;
        MemorySpeakerMatch expected;
    } cases[] = {
        {2, 0.98, MemorySpeakerMatch::matched(ana, 1)},
        {5, 0.82, MemorySpeakerMatch::matched(ana, 0.9)},    // difference 0.5: confidence 0.9
        {5, 0.95, MemorySpeakerMatch::unknown(0.9)},         // below the threshold
        {8, 0.5, MemorySpeakerMatch::unknown(0.8)},          // one feature 1.0 away forbids a match
        {200, 0.5, MemorySpeakerMatch::unknown(0.0)},        // confidence raised to 0
        {notANumber, 0.5, MemorySpeakerMatch::unknown(0.0)}, // an unmeasurable voice never matches
    };
    for (const auto &c : cases) {
        const MemorySpeakerMatch got = MemorySpeakerMatcher({ana}, c.threshold).match(voice(c.shimmer));
        EXPECT_EQ(got.kind, c.expected.kind) << c.shimmer;
        EXPECT_EQ(got.profile, c.expected.profile) << c.shimmer;
        // The figure sits in confidence for a match and in the optional bestConfidence otherwise,
        // so the right field has to be picked by kind. The small tolerance absorbs rounding in the
        // weighted sum.
        EXPECT_NEAR(got.kind == Kind::matched ? got.confidence : *got.bestConfidence,
                    c.expected.kind == Kind::matched ? c.expected.confidence : *c.expected.bestConfidence,
                    1e-12)
            << c.shimmer;
    }
}

TEST(MemorySpeakerMatcher, RankingOnlyTheFirstCandidateCounts)
{
    // Equal confidence: the smaller id ranks first, whatever the order of the list.
    const MemorySpeakerProfile later = profile(idB, u"Ben"_qs, voice(5));
    // Shimmer 5 and shimmer -1 are both 3 away from the 2 being matched, so both score 0.9. Ben
    // comes first in the list, so only the id can put Ana ahead.
    const MemorySpeakerProfile earlier = profile(idA, u"Ana"_qs, voice(-1));
    EXPECT_EQ(MemorySpeakerMatcher({later, earlier}).match(voice(2)).profile, earlier);

    // The best-ranked candidate has a far pitch; a lower-ranked one with no far feature is not tried.
    const MemorySpeakerProfile farPitch = profile(idA, u"Far"_qs, {4.8 + 0.22 * 0.85, 0.1, 0.02, 2, 0.8, 40});
    // This voice is 0.5 away in pitch (0.22 is one unit) and 0.5 away in spread (0.12 is one
    // unit). Neither feature is far, so it could be matched if it were tried.
    const MemorySpeakerProfile spread =
        profile(idB, u"Even"_qs, {4.8 + 0.22 * 0.5, 0.1 + 0.12 * 0.5, 0.02, 2, 0.8, 40});
    // The far voice scores 1 - 0.2 * 0.85 = 0.83, well over the threshold of 0.5, but its pitch
    // difference of 0.85 forbids a match. The answer is then unknown; it doesn't fall through to
    // the second voice, whose owner would be named on weaker evidence.
    const MemorySpeakerMatch got = MemorySpeakerMatcher({spread, farPitch}, 0.5).match(voice());
    EXPECT_EQ(got.kind, Kind::unknown);
    EXPECT_NEAR(*got.bestConfidence, 0.83, 1e-9);
}

TEST(MemorySpeakerMatcher, EnrolRenameForget)
{
    MemorySpeakerMatcher matcher;
    // The name is checked after trimming, so blanks count as empty. A refused name gives no
    // profile and adds nothing to the list.
    EXPECT_EQ(matcher.enroll(u"   "_qs, voice(), t0), std::nullopt);
    EXPECT_EQ(matcher.enroll(QString(61, u'n'), voice(), t0), std::nullopt);
    const auto ana = matcher.enroll(u"  Ana  "_qs, voice(), t0);
    ASSERT_TRUE(ana);
    EXPECT_EQ(ana->name, u"Ana"_qs);
    // A valid result also means that the generated id is in lower case, because validity refuses
    // upper-case ids.
    EXPECT_TRUE(ana->isValid());
    EXPECT_EQ(ana->createdAt, t0);
    // Voices that fail the ranges are still enrolled, then skipped by matching.
    const auto odd = matcher.enroll(u"Odd"_qs, {0, 0, 0, 0, 0.1, 1}, t0);
    ASSERT_TRUE(odd);
    EXPECT_EQ(matcher.profiles.size(), 2);
    // The odd voice would match itself exactly if matching did not skip it.
    const MemorySpeakerMatch oddMatch = matcher.match({0, 0, 0, 0, 0.1, 1});
    EXPECT_EQ(oddMatch.kind, Kind::unknown);
    // The confidence present here comes from Ana's profile, the only one left after screening.
    EXPECT_TRUE(oddMatch.bestConfidence);

    const QDateTime later = t0.addSecs(60);
    EXPECT_FALSE(matcher.rename(ana->id, u" "_qs, later));
    // Ids are compared exactly, so the same id in upper case finds nobody.
    EXPECT_FALSE(matcher.rename(ana->id.toUpper(), u"Anna"_qs, later));
    EXPECT_TRUE(matcher.rename(ana->id, u" Anna "_qs, later));
    EXPECT_EQ(matcher.profiles[0].name, u"Anna"_qs);
    // Renaming moves only the update time; the creation time has to stay as it was.
    EXPECT_EQ(matcher.profiles[0].updatedAt, later);
    EXPECT_EQ(matcher.profiles[0].createdAt, t0);

    // A duplicate can get in because the list is open to callers. forget has to remove every entry
    // with the id, since one copy left behind would still be matched.
    matcher.profiles.append(matcher.profiles[0]);
    EXPECT_TRUE(matcher.forget(ana->id)); // both copies
    // What's left is the odd voice, which was enrolled but can't be matched. The next call returns
    // false because there's nothing more to remove.
    EXPECT_EQ(matcher.profiles.size(), 1);
    EXPECT_FALSE(matcher.forget(ana->id));
}

TEST(MemorySpeakerProfileStore, FileForm)
{
    QTemporaryDir dir;
    // Neither folder exists yet, so saving has to create both.
    const QString path = dir.filePath(u"a/b/voices.json"_qs);
    const MemorySpeakerProfileStore store(path);
    // A file that doesn't exist yet is a normal state: loading gives an empty list and forgetting
    // does nothing.
    EXPECT_TRUE(store.load().isEmpty());
    EXPECT_NO_THROW(store.forgetAll());

    // These fractions are exact in binary, so they're written with few digits and the expected
    // bytes can be spelled out.
    const MemorySpeakerProfile ana = profile(idA, u"Ana"_qs, {4.5, 0.25, 0.125, -2.5, 0.75, 40});
    // The invalid profile is left out of the file without an error, and the valid one is still
    // saved.
    store.save({ana, profile(idB.toUpper(), u"Invalid"_qs)});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // Compared byte for byte: keys ascending, no white space, dates in whole seconds. Ids stay in
    // lower case here, whereas stored notes write theirs in upper case, and an upper-case id would
    // be dropped on loading.
    EXPECT_EQ(bytes,
              QByteArray("[{\"createdAt\":\"2026-03-01T08:30:00Z\",\"id\":\"" + idA.toUtf8() +
                         "\",\"name\":\"Ana\",\"signature\":{\"jitterMedian\":0.125,\"pitchLogMedian\":4.5,"
                         "\"pitchLogSpread\":0.25,\"shimmerMedian\":-2.5,\"voicedFrameCount\":40,"
                         "\"voicedRatio\":0.75},\"updatedAt\":\"2026-03-01T08:30:00Z\"}]"));
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_FALSE(QFileInfo(path).permissions() & others);
    // For a folder, the execute bit is what lets someone enter it, so it's checked along with
    // reading and writing.
    EXPECT_FALSE(QFileInfo(dir.filePath(u"a"_qs)).permissions() &
                 (others | QFile::ExeGroup | QFile::ExeOther));
    // Hidden files are listed too, so a temporary file left behind by the save would show up here.
    EXPECT_EQ(QDir(dir.filePath(u"a/b"_qs)).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"voices.json"_qs});
    EXPECT_EQ(store.load(), QList{ana});

    // A fraction of a second is not kept.
    const MemorySpeakerProfile fraction =
        MemorySpeakerProfile::make(idA, u"Ana"_qs, voice(), t0.addMSecs(250), t0);
    store.save({fraction});
    ASSERT_EQ(store.load().size(), 1);
    EXPECT_NE(store.load().first(), fraction);
    EXPECT_EQ(store.load().first().createdAt, t0);

    // Saving an empty list replaces the earlier content, so the profile stored before is gone and
    // isn't merged back in.
    store.save({});
    EXPECT_TRUE(store.load().isEmpty());
    // Forgetting deletes the file itself, which goes further than emptying the list.
    store.forgetAll();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(MemorySpeakerProfileStore, DamagedFilesReadAsEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"voices.json"_qs);
    const MemorySpeakerProfileStore store(path);
    // The file closes when the local object goes out of scope, so the bytes are on disk before
    // load opens the same path.
    const auto write = [&](const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const QByteArray signature = "\"signature\":{\"jitterMedian\":0.1,\"pitchLogMedian\":4.5,"
                                 "\"pitchLogSpread\":0.2,\"shimmerMedian\":1,"
                                 "\"voicedFrameCount\":40,\"voicedRatio\":0.75}";
    // Each element also carries the unknown key "extra", so the elements that load show that
    // unknown keys are ignored.
    const auto element = [&](const QString &id, const char *created, bool withUpdated = true) -> QByteArray {
        return "{\"createdAt\":\"" + QByteArray(created) + "\",\"id\":\"" + id.toUtf8() +
               "\",\"name\":\"N\"," + signature +
               (withUpdated ? ",\"updatedAt\":\"2026-03-01T08:30:00Z\"" : "") + ",\"extra\":1}";
    };
    const char *whole = "2026-03-01T08:30:00Z";
    // Upper-case id: dropped, the others kept in file order.
    write("[" + element(idB, whole) + "," + element(idA.toUpper(), whole) + "," + element(idA, whole) + "]");
    const auto loaded = store.load();
    ASSERT_EQ(loaded.size(), 2);
    // idB is first although idA sorts before it: loading keeps the file's order and doesn't sort.
    EXPECT_EQ(loaded[0].id, idB);
    EXPECT_EQ(loaded[1].id, idA);

    // A well-formed element with a bad id is dropped alone, but a structural fault empties the
    // whole result. In the first row idA is fine and is still lost, because the element after it
    // has no updatedAt. Dates are stricter than in notes: a fraction or an offset such as +01:00
    // is refused here.
    const QByteArray damaged[] = {
        "[" + element(idA, whole) + "," + element(idB, whole, false) + "]",
        element(idA, whole),
        "[" + element(idA, "2026-03-01T08:30:00.500Z") + "]",
        "[" + element(idA, "2026-03-01T09:30:00+01:00") + "]",
        "not json",
    };
    for (const QByteArray &bytes : damaged) {
        write(bytes);
        EXPECT_TRUE(store.load().isEmpty()) << bytes.constData();
    }
}

TEST(MemorySpeakerProfileStore, SavingTwiceGivesTheSameBytesAndFailuresLeaveTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"voices.json"_qs);
    const MemorySpeakerProfileStore store(path);
    const QList list{profile(idA, u"Ana"_qs), profile(idB, u"Ben"_qs)};
    store.save(list);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    file.close();
    store.save(list);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Same list, same bytes: nothing that depends on the moment of saving gets into the file.
    EXPECT_EQ(file.readAll(), first);
    file.close();

    // A folder that cannot be made: the error is thrown and nothing is written.
    QFile blocker(dir.filePath(u"blocked"_qs));
    // An ordinary file now has the name that the save needs for a folder, so creating the folder
    // must fail whatever rights the user running the test has.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(MemorySpeakerProfileStore(dir.filePath(u"blocked/voices.json"_qs)).save(list),
                 MemoryStoreError);
}
