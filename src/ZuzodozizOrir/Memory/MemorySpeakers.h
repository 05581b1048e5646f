#pragma once

// Which of the user's enrolled people spoke a stretch of speech, from voice statistics alone: no audio is
// kept. Frame measurements (log-pitch, jitter, shimmer, voicing) condense into a signature; enrolled
// voices are profiles; a matcher compares a new signature with them.

#include "ZuzodozizOrir/Memory/MemoryNote.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace ZuzodozizOrir {

namespace MemoryVoiceSignatures {

inline constexpr int minimumFrames = 8;
inline constexpr double minimumVoicing = 0.55;
inline constexpr double minimumVoicedRatio = 0.55;

// One entry per analysis frame in each list, the same frame order; only as many frames as the shortest
// list has are read. Nothing when the speech holds too little usable voice.
std::optional<MemoryVoiceSignature> make(const std::vector<double> &pitchLog,
                                         const std::vector<double> &jitter,
                                         const std::vector<double> &shimmer,
                                         const std::vector<double> &voicing);

} // namespace MemoryVoiceSignatures

struct MemorySpeakerProfile {
    static constexpr int maximumNameLength = 60;

    QString id; // lower-case UUID text
    QString name;
    MemoryVoiceSignature signature;
    QDateTime createdAt;
    QDateTime updatedAt;

    // The name is trimmed of white space and line breaks; nothing is validated.
    static MemorySpeakerProfile make(QString id, const QString &name, MemoryVoiceSignature signature,
                                     QDateTime createdAt, QDateTime updatedAt);

    // Only valid profiles are matched and stored.
    bool isValid() const;

    bool operator==(const MemorySpeakerProfile &) const = default;

    // All five keys required; dates in whole UTC seconds (fractions refused). Throws DecodingError.
    static MemorySpeakerProfile fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

struct MemorySpeakerMatch {
    enum class Kind { matched, unknown };
    Kind kind = Kind::unknown;
    std::optional<MemorySpeakerProfile> profile; // when matched
    double confidence = 0;                       // when matched
    std::optional<double> bestConfidence;        // when unknown: none if no valid profile was compared

    static MemorySpeakerMatch matched(MemorySpeakerProfile profile, double confidence)
    {
        return {Kind::matched, std::move(profile), confidence, std::nullopt};
    }
    static MemorySpeakerMatch unknown(std::optional<double> best) { return {Kind::unknown, {}, 0, best}; }

    bool operator==(const MemorySpeakerMatch &) const = default;
};

class MemorySpeakerMatcher {
public:
    static constexpr double defaultThreshold = 0.82;
    // A single feature further than this (in its own scale) from the profile forbids a match.
    static constexpr double maximumFeatureDifference = 0.8;

    // Keeps only the valid profiles; the threshold is clamped into 0.5 to 0.98 (0.82 when not finite).
    explicit MemorySpeakerMatcher(const QList<MemorySpeakerProfile> &profiles = {},
                                  double confidenceThreshold = defaultThreshold);

    QList<MemorySpeakerProfile> profiles;
    double confidenceThreshold() const { return m_threshold; }

    // Nothing when the trimmed name is empty or longer than 60 characters.
    std::optional<MemorySpeakerProfile> enroll(const QString &name, const MemoryVoiceSignature &signature,
                                               const QDateTime &now);
    bool rename(const QString &id, const QString &name, const QDateTime &now);
    bool forget(const QString &id);
    MemorySpeakerMatch match(const MemoryVoiceSignature &signature) const;

    bool operator==(const MemorySpeakerMatcher &) const = default;

private:
    double m_threshold;
};

// The enrolled voices in one JSON array file (compact, sorted keys, whole-second UTC dates), so that
// matching survives a restart. Only valid profiles are written or read back.
class MemorySpeakerProfileStore {
public:
    explicit MemorySpeakerProfileStore(QString filePath);

    const QString &filePath() const { return m_filePath; }
    // Any problem (no file, damage, one bad element) gives an empty list.
    QList<MemorySpeakerProfile> load() const;
    // Throws MemoryStoreError; after a failure the previous file is untouched.
    void save(const QList<MemorySpeakerProfile> &profiles) const;
    void forgetAll() const;

private:
    QString m_filePath;
};

} // namespace ZuzodozizOrir
