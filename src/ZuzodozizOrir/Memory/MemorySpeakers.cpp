/*
 * Reduces per-frame voice measurements to a signature of medians, and compares such signatures
 * with enrolled profiles to name a speaker. The matcher works on a list in memory that enroll(),
 * rename() and forget() change; nothing there reaches the disk until the list is handed to the
 * profile store's save(). isValid() is the common gate: the matcher's constructor, match(), load()
 * and save() each pass over profiles that fail it. The scoring takes the best candidate and then
 * decides whether it is good enough to be named.
 */
#include "ZuzodozizOrir/Memory/MemorySpeakers.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"
#include "ZuzodozizOrir/Memory/MemoryFiles.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZuzodozizOrir {

namespace {

// Takes its own copy because it sorts. An even count averages the middle two, so 1, 2, 4, 8 gives
// 3.
double median(std::vector<double> values)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[middle];
    return (values[middle - 1] + values[middle]) * 0.5;
}

// Inclusive range tests that a NaN fails.
bool within(double value, double low, double high)
{
    return value >= low && value <= high;
}

bool acceptableName(const QString &trimmed)
{
    // Length is counted in graphemes, so a letter with combining marks counts once.
    return !trimmed.isEmpty() &&
           UnicodeText::graphemeCount(trimmed) <= MemorySpeakerProfile::maximumNameLength;
}

} // namespace

std::optional<MemoryVoiceSignature> MemoryVoiceSignatures::make(const std::vector<double> &pitchLog,
                                                                const std::vector<double> &jitter,
                                                                const std::vector<double> &shimmer,
                                                                const std::vector<double> &voicing)
{
    // The four lists run in parallel by frame; anything beyond the shortest has no partner and is
    // ignored.
    const size_t n = std::min({pitchLog.size(), jitter.size(), shimmer.size(), voicing.size()});
    if (n < size_t(minimumFrames))
        return std::nullopt;
    std::vector<double> pitches, jitters, shimmers;
    for (size_t i = 0; i < n; ++i) {
        // An unusable frame is skipped but still counts among the frames considered.
        const bool usable = std::abs(pitchLog[i]) <= 12 && within(jitter[i], 0, 1) &&
                            std::abs(shimmer[i]) <= 80 && within(voicing[i], 0, 1);
        // Both tests drop the frame from all three lists together, so they stay the same length.
        if (!usable || voicing[i] < minimumVoicing)
            continue;
        pitches.push_back(pitchLog[i]);
        jitters.push_back(jitter[i]);
        shimmers.push_back(shimmer[i]);
    }
    const size_t voiced = pitches.size();
    // The divisor is every frame considered, not just the usable ones: 60 kept out of 100 gives
    // 0.6. Enough voiced frames can thus still fail when they are thinly spread over a long
    // stretch.
    const double ratio = double(voiced) / double(n);
    if (voiced < size_t(minimumFrames) || ratio < minimumVoicedRatio)
        return std::nullopt;

    MemoryVoiceSignature signature;
    signature.pitchLogMedian = median(pitches);
    // The spread is the median distance from the median, which one stray frame hardly moves:
    // pitches 1, 2, 9 have median 2, distances 1, 0, 7 and so a spread of 1.
    std::vector<double> deviations;
    deviations.reserve(voiced);
    for (double pitch : pitches)
        deviations.push_back(std::abs(pitch - signature.pitchLogMedian));
    signature.pitchLogSpread = median(deviations);
    signature.jitterMedian = median(jitters);
    signature.shimmerMedian = median(shimmers);
    signature.voicedRatio = ratio;
    signature.voicedFrameCount = qint64(voiced);
    // A signature that leaves here has finite statistics, which its toJson() requires.
    if (!std::isfinite(signature.pitchLogMedian) || !std::isfinite(signature.pitchLogSpread) ||
        !std::isfinite(signature.jitterMedian) || !std::isfinite(signature.shimmerMedian) ||
        !within(ratio, 0, 1))
        return std::nullopt;
    return signature;
}

MemorySpeakerProfile MemorySpeakerProfile::make(QString id, const QString &name,
                                                MemoryVoiceSignature signature, QDateTime createdAt,
                                                QDateTime updatedAt)
{
    // Nothing is checked here beyond trimming the name; isValid() tells whether the result is
    // usable.
    return {std::move(id), UnicodeText::trimmed(name), signature, std::move(createdAt), std::move(updatedAt)};
}

bool MemorySpeakerProfile::isValid() const
{
    static const QRegularExpression idForm(QStringLiteral("^[a-f0-9-]{36}$"));
    const MemoryVoiceSignature &s = signature;
    // The range tests fail on NaN. The spread may reach 24 because two pitches within 12 of zero
    // can lie that far apart. The id must be in lower case, the form enroll() creates.
    return idForm.match(id).hasMatch() && !name.isEmpty() &&
           UnicodeText::graphemeCount(name) <= maximumNameLength && std::abs(s.pitchLogMedian) <= 12 &&
           within(s.pitchLogSpread, 0, 24) && within(s.jitterMedian, 0, 1) &&
           std::abs(s.shimmerMedian) <= 80 &&
           within(s.voicedRatio, MemoryVoiceSignatures::minimumVoicedRatio, 1) &&
           s.voicedFrameCount >= MemoryVoiceSignatures::minimumFrames && createdAt.isValid() &&
           updatedAt.isValid();
}

MemorySpeakerProfile MemorySpeakerProfile::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    const auto readDate = [](const nlohmann::json &date) {
        return MemoryJson::readDate(date, MemoryDateForm::wholeSecondsUtc);
    };
    // The stored name is taken as it is: trimming belongs to making a profile, not to reading one.
    MemorySpeakerProfile profile;
    // A missing or mistyped key throws, but values out of range pass; callers apply isValid()
    // afterwards.
    profile.id = Json::required<QString>(value, "id");
    profile.name = Json::required<QString>(value, "name");
    profile.signature = Json::required<MemoryVoiceSignature>(value, "signature");
    profile.createdAt = Json::requiredWith(value, "createdAt", readDate);
    profile.updatedAt = Json::requiredWith(value, "updatedAt", readDate);
    return profile;
}

nlohmann::json MemorySpeakerProfile::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["createdAt"] = MemoryJson::writeDate(createdAt);
    Json::put(object, "id", id);
    Json::put(object, "name", name);
    object["signature"] = signature.toJson();
    object["updatedAt"] = MemoryJson::writeDate(updatedAt);
    return object;
}

// A finite threshold is pulled into range, so 0.3 becomes 0.5 and 1 becomes 0.98. Finiteness is
// tested first because clamping would let a NaN through, and no confidence would then reach it.
MemorySpeakerMatcher::MemorySpeakerMatcher(const QList<MemorySpeakerProfile> &given,
                                           double confidenceThreshold)
    : m_threshold(std::isfinite(confidenceThreshold) ? std::clamp(confidenceThreshold, 0.5, 0.98)
                                                     : defaultThreshold)
{
    for (const auto &profile : given) {
        if (profile.isValid())
            profiles.append(profile);
    }
}

std::optional<MemorySpeakerProfile>
MemorySpeakerMatcher::enroll(const QString &name, const MemoryVoiceSignature &signature, const QDateTime &now)
{
    const QString trimmed = UnicodeText::trimmed(name);
    if (!acceptableName(trimmed))
        return std::nullopt;
    // Neither the name nor the voice is compared with those enrolled: two people may share a name.
    MemorySpeakerProfile profile{QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), trimmed,
                                 signature, now, now};
    // The signature is not screened on entry; one out of range stays in the list, but match()
    // skips it and save() leaves it out.
    profiles.append(profile);
    return profile;
}

bool MemorySpeakerMatcher::rename(const QString &id, const QString &name, const QDateTime &now)
{
    const QString trimmed = UnicodeText::trimmed(name);
    // The name is judged before the search, so false can mean a bad name or an unknown id; either
    // way no profile has changed.
    if (!acceptableName(trimmed))
        return false;
    for (auto &profile : profiles) {
        if (profile.id == id) {
            profile.name = trimmed;
            profile.updatedAt = now;
            return true;
        }
    }
    return false;
}

bool MemorySpeakerMatcher::forget(const QString &id)
{
    return profiles.removeIf([&](const MemorySpeakerProfile &profile) { return profile.id == id; }) > 0;
}

MemorySpeakerMatch MemorySpeakerMatcher::match(const MemoryVoiceSignature &s) const
{
    struct Candidate {
        // Points into the profiles list, so that list must not change while candidates are in use.
        const MemorySpeakerProfile *profile;
        double confidence;
        double worst;
    };
    std::vector<Candidate> candidates;
    for (const auto &profile : profiles) {
        // Re-screened: the list may have been assigned directly.
        if (!profile.isValid())
            continue;
        const MemoryVoiceSignature &p = profile.signature;
        // Dividing by a scale per feature makes them comparable: pitch medians 0.11 apart give
        // 0.5, and 0.22 apart give 1.
        const double differences[] = {
            std::abs(s.pitchLogMedian - p.pitchLogMedian) / 0.22,
            std::abs(s.pitchLogSpread - p.pitchLogSpread) / 0.12,
            std::abs(s.jitterMedian - p.jitterMedian) / 0.16,
            std::abs(s.shimmerMedian - p.shimmerMedian) / 6,
            std::abs(s.voicedRatio - p.voicedRatio) / 0.28,
        };
        double sum = 0;
        double worst = 0;
        for (double difference : differences) {
            sum += difference;
            // std::max keeps its first argument when the second is NaN, so a NaN difference shows
            // only in the sum; that is why the sum is tested as well below.
            worst = std::max(worst, difference);
        }
        // Confidence is one minus the mean difference: 0.5, 0.25, 0.25, 0, 0 sum to 1 and give
        // 0.8. A sum above 5 goes negative, and the negated test below turns that and NaN into 0.
        double confidence = 1 - sum / 5;
        if (!(confidence >= 0))
            confidence = 0;
        confidence = std::min(confidence, 1.0);
        // A NaN worst difference must never pass the feature limit.
        if (std::isnan(worst) || std::isnan(sum))
            worst = std::numeric_limits<double>::infinity();
        candidates.push_back({&profile, confidence, worst});
    }
    if (candidates.empty())
        return MemorySpeakerMatch::unknown(std::nullopt);
    const auto best =
        std::min_element(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) {
            // The comparison is reversed, so the minimum is the highest confidence. Equal
            // confidences go to the lower id, which makes the answer independent of list order.
            // The ordering relies on confidences being free of NaN.
            if (a.confidence != b.confidence)
                return a.confidence > b.confidence;
            return a.profile->id < b.profile->id;
        });
    // A good mean can hide one bad feature: four equal features and one 1.5 scales off still give
    // 0.7, so the worst difference has its own limit.
    if (best->confidence >= m_threshold && best->worst <= maximumFeatureDifference)
        return MemorySpeakerMatch::matched(*best->profile, best->confidence);
    return MemorySpeakerMatch::unknown(best->confidence);
}

MemorySpeakerProfileStore::MemorySpeakerProfileStore(QString filePath)
    : m_filePath(std::move(filePath))
{
}

QList<MemorySpeakerProfile> MemorySpeakerProfileStore::load() const
{
    QFile file(m_filePath);
    // A file that cannot be opened reads as no profiles, so callers cannot tell a first run from a
    // failed read.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    try {
        const nlohmann::json value = Json::parseOrThrow(file.readAll());
        QList<MemorySpeakerProfile> valid;
        // The whole list is decoded before any profile is screened, so a value out of range costs
        // only its own profile.
        for (const auto &profile : Json::read<QList<MemorySpeakerProfile>>(value)) {
            if (profile.isValid())
                valid.append(profile);
        }
        return valid;
    } catch (const DecodingError &) {
        // One bad element loses the whole list.
        return {};
    }
}

void MemorySpeakerProfileStore::save(const QList<MemorySpeakerProfile> &profiles) const
{
    MemoryFiles::ensureFolder(QFileInfo(m_filePath).path());
    nlohmann::json array = nlohmann::json::array();
    try {
        // The array is complete before anything is written, so an encoding failure leaves the
        // stored file alone. An empty list is written as an empty array; the file is not removed.
        for (const auto &profile : profiles) {
            if (profile.isValid())
                array.push_back(profile.toJson());
        }
    } catch (const MemoryEncodingError &error) {
        throw MemoryStoreError(MemoryStoreError::Kind::encoding, QString::fromUtf8(error.what()));
    }
    MemoryFiles::writeAtomically(m_filePath, Json::serialize(array));
}

void MemorySpeakerProfileStore::forgetAll() const
{
    const QFileInfo info(m_filePath);
    // A dangling link does not count as existing, so it is tested for separately and removed too.
    if (!info.exists() && !info.isSymLink())
        return;
    if (!QFile::remove(m_filePath))
        throw MemoryStoreError(MemoryStoreError::Kind::fileSystem,
                               QStringLiteral("Could not remove the voices."));
}

} // namespace ZuzodozizOrir
