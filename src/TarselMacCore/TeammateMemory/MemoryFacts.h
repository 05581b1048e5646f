#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace TarselMacCore {

// One fact line of a teammate's memory text.
struct MemoryFact {
    qint64 line = 0;                // zero-based index of its line in the text split at line feeds
    QString text;                   // without the bullet and the learned suffix
    std::optional<QString> learned; // "yyyy-MM-dd" as written in the suffix

    bool operator==(const MemoryFact &) const = default;
    // "<line>:<text>"
    QString id() const;
};

// One entry of the forgotten archive.
struct ForgottenFact {
    enum class Reason { forgotten, replaced };

    QString text;
    std::optional<QString> learned;
    Reason reason = Reason::forgotten;
    QString on; // the day it was filed, "yyyy-MM-dd"

    bool operator==(const ForgottenFact &) const = default;
    // "<on>:<reason>:<text>"
    QString id() const;
    static QString toString(Reason reason);
    static std::optional<Reason> reasonFromString(QStringView text);
};

// The pure text functions over a teammate's memory text (the facts document: a profile section and bullet
// facts) and its forgotten archive (the topic note "forgotten.md"), and the detector that refuses text that
// looks like a secret. Texts are handled as lines split at line feeds and joined again with line feeds;
// nothing else in a text is changed. Days are UTC calendar days, "yyyy-MM-dd".
namespace MemoryFacts {

inline const QString forgottenTopic = QStringLiteral("forgotten.md");
inline constexpr int keepForgottenDays = 30;
inline const QString profileHeading = QStringLiteral("## Profile");
// Profile length, in user-perceived characters, above which the facts view colours its counter.
inline constexpr int profileSoftLimit = 600;

QList<MemoryFact> facts(const QString &document);
QString profile(const QString &document);
// The document with its profile section set, replaced or (for an empty profile) removed.
QString settingProfile(const QString &profile, const QString &document);
// The document with "- <fact> (learned <day>)" at its end.
QString appending(const QString &fact, const QString &learned, const QString &document);
// The document with a written line at its end: an empty document gets "# Memory" and a blank line first.
// When the document ends inside the profile section, a "## Facts" heading (after an empty line) comes
// first, so that the line is a fact and not part of the profile.
QString appendingLine(const QString &line, const QString &document);
QString format(const QString &fact, const std::optional<QString> &learned);
// The line replaced (or removed, without a new text); an index outside the document changes nothing.
QString replacing(qint64 line, const std::optional<QString> &newLine, const QString &document);
// Invisible and control characters (but tab and line feed) removed, white space runs made one space, ends
// trimmed.
QString normalise(QStringView text);

QList<ForgottenFact> forgotten(const QString &archive);
QString archiveText(const QList<ForgottenFact> &entries);
// The entries filed no more than 30 days before `today` (an unreadable day counts as today).
QList<ForgottenFact> pruned(const QList<ForgottenFact> &entries, const QDateTime &today);
int daysLeft(const ForgottenFact &entry, const QDateTime &today);
QString day(const QDateTime &instant);
// Midnight UTC of a "yyyy-MM-dd" day.
std::optional<QDateTime> parseDay(QStringView text);

// The facts that match every word of the query, best first (by score, then by line); all facts unchanged
// for a query of only blanks.
QList<MemoryFact> search(const QString &query, const QList<MemoryFact> &facts);
std::optional<int> score(const QString &query, const QString &factText);

// The detector. The reason phrase of the first test that fires ("a private key", "a payment card
// number", ...), or none.
std::optional<QString> secretReason(QStringView text);
// "Not saved: this looks like a secret or ID number (<reason>)." or none.
std::optional<QString> refusal(QStringView text);

} // namespace MemoryFacts

} // namespace TarselMacCore
