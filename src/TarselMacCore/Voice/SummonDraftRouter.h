#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace ZuzodozizOrir {
struct Fleet;
}

namespace TarselMacCore {

// A conversation a spoken draft can go to: a teammate's or a room's.
struct SummonDraftTarget {
    QString threadId;
    QString name;
    bool isRoom = false;

    // Every teammate not hidden, in roster order, then every room.
    static QList<SummonDraftTarget> candidates(const ZuzodozizOrir::Fleet &fleet);

    bool operator==(const SummonDraftTarget &) const = default;
};

// Where the words of one utterance go.
namespace SummonDraftRoutes {
// `draft` is the whole new composer text of the target's conversation, not only the new words.
struct Draft {
    SummonDraftTarget target;
    QString draft;
    bool operator==(const Draft &) const = default;
};
struct Choose {
    QString text;
    QList<SummonDraftTarget> candidates;
    bool operator==(const Choose &) const = default;
};
// There is nowhere to put the text; it is kept so that the user can copy it.
struct Unavailable {
    enum class Reason { signedOut, noConversations };
    QString text;
    Reason reason;
    bool operator==(const Unavailable &) const = default;
};
struct NothingHeard {
    bool operator==(const NothingHeard &) const = default;
};
} // namespace SummonDraftRoutes
using SummonDraftRoute = std::variant<SummonDraftRoutes::Draft, SummonDraftRoutes::Choose,
                                      SummonDraftRoutes::Unavailable, SummonDraftRoutes::NothingHeard>;

// Where a finished utterance lands: the open conversation, a conversation the user picks, or nowhere.
namespace SummonDraftRouter {

// `carried` is text of an earlier utterance that was not placed yet; it goes first.
SummonDraftRoute route(const QString &transcript, const QString &carried, const QString &existingDraft,
                       const std::optional<QString> &selectedThreadId, bool signedIn,
                       const QList<SummonDraftTarget> &candidates);
// A blank draft is replaced; otherwise the text goes on a line of its own.
QString append(const QString &text, const QString &existing);
// The route for a target the user picked from the offered list.
SummonDraftRoute chose(const SummonDraftTarget &target, const QString &text, const QString &existingDraft);

} // namespace SummonDraftRouter

// The sentences of dictation failures and summon notices.
namespace SummonDictationCopy {

QString message(const QString &errorCode);
// Whether the notice for that code offers the privacy settings: only the two permission codes, which
// dictation never raises on Linux (it keeps no per-program grant for either).
bool opensPrivacySettings(const QString &errorCode);

inline const QString tooShort = QStringLiteral("Hold to talk, or double-tap for hands-free.");
inline const QString nothingHeard = QStringLiteral("Didn't catch anything. Nothing was saved.");
inline const QString signedOut =
    QStringLiteral("Sign in to Tarsel to save this as a draft. Nothing was sent.");
inline const QString noConversations =
    QStringLiteral("You don't have a conversation yet. Copy the text or create a bot first.");

} // namespace SummonDictationCopy

} // namespace TarselMacCore
