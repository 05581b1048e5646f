/*
 * Holds shared text in memory until it is routed into a conversation's draft. bind opens the inbox
 * for a pairing, receive checks a share and appends it, and route or deliver takes it out again.
 * Both build the new draft in preparedRoute, which changes nothing, and then call consume.
 * m_consumed remembers ids that have left, so a repeated share is refused until the pairing
 * changes. Methods that change the items or the notice finish with announce.
 */
#include "ZuzodozizOrir/Share/ShareIntake.h"

#include "ZuzodozizOrir/Composer/ComposerCoordinator.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <QStringDecoder>

#include <algorithm>

namespace ZuzodozizOrir {

namespace {

// Strict UTF-8; a leading U+FEFF is part of the shared text, not a byte order mark to drop.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

// An oversized candidate does not end the search. With a limit of 10, sizes 12 and 8 give the
// 8-byte one, while 12 and 15 give tooLarge with 15. Undecodable and blank candidates leave no
// trace, so a list of nothing else, or an empty list, gives empty.
ShareCandidateSelection ShareCandidateSelector::firstAcceptable(const QList<QByteArray> &candidates,
                                                                int maximumBytes)
{
    const qsizetype limit = std::max(1, maximumBytes);
    std::optional<qsizetype> largest;
    for (const QByteArray &candidate : candidates) {
        const auto text = strictUtf8(candidate);
        if (!text || ComposerText::normalized(*text).isEmpty())
            continue;
        // The limit is on the bytes as shared, surrounding blanks included.
        if (candidate.size() <= limit)
            return {ShareCandidateSelection::Kind::accepted, candidate, *text, 0};
        largest = std::max(largest.value_or(0), candidate.size());
    }
    if (largest)
        return {ShareCandidateSelection::Kind::tooLarge, {}, {}, *largest};
    return {};
}

// There is no default label, so a compiler can warn when a new kind lacks its sentence. The empty
// return is reached just for a value outside the enum.
QString ShareRejection::reason() const
{
    switch (kind) {
    case Kind::unsupported:
        return QStringLiteral("Tarsel only accepts shared text.");
    case Kind::empty:
        return QStringLiteral("There was no text in that share.");
    case Kind::tooLarge:
        return QStringLiteral("That share is too long to send as a message. Copy the part you want into a "
                              "conversation instead.");
    case Kind::capacityFull:
        return QStringLiteral(
            "The shared inbox is full. This new share wasn\u2019t kept. Send or discard one, "
            "then share it again.");
    case Kind::alreadyStaged:
        return QStringLiteral("That share is already waiting to be sent.");
    case Kind::notPaired:
        return QStringLiteral("Pair this phone with a computer before sending shared text.");
    case Kind::targetUnavailable:
        return QStringLiteral("That conversation isn't available yet. Try again in a moment.");
    }
    return {};
}

// The state is asked for through a function at each routing, not stored, so the target is judged
// by the state of that moment.
ShareIntake::ShareIntake(StateReader readState, int capacity, int maximumBytes, QObject *parent)
    : QObject(parent)
    , m_readState(std::move(readState))
    , m_capacity(std::max(1, capacity))
    , m_maximumBytes(std::max(1, maximumBytes))
{
}

// Directly connected slots run inside these calls and may read the inbox, so callers finish their
// changes to the fields first.
void ShareIntake::announce()
{
    Q_EMIT itemsChanged();
    Q_EMIT noticeChanged();
}

void ShareIntake::bind(std::optional<QUuid> sessionId)
{
    // Binding the same session again keeps the waiting items and emits nothing; two absent
    // sessions also count as the same.
    if (sessionId == m_sessionId)
        return;
    // Shares belong to one pairing: another computer never sees them.
    m_sessionId = sessionId;
    m_items.clear();
    // Ids are remembered per pairing: one used under the previous session is accepted again under
    // the new one.
    m_consumed.clear();
    m_notice.reset();
    announce();
}

// The order of the checks decides which reason is given: a repeat of a waiting share is
// alreadyStaged even when the inbox is full. A refusal is just returned; m_notice changes when the
// caller hands it to report.
std::variant<SharedText, ShareRejection> ShareIntake::receive(const SharePayload &payload,
                                                              const QDateTime &receivedAt, QUuid id)
{
    using Kind = ShareRejection::Kind;
    if (!m_sessionId)
        return ShareRejection{Kind::notPaired};
    if (!payload.declaredText && !payload.declaredLink)
        return ShareRejection{Kind::unsupported};
    if (m_consumed.contains(id) ||
        std::any_of(m_items.cbegin(), m_items.cend(), [&](const SharedText &item) { return item.id == id; }))
        return ShareRejection{Kind::alreadyStaged};
    // Waiting items alone count, and none is pushed out for a newcomer: with a capacity of 8 the
    // ninth share is refused until one leaves.
    if (m_items.size() >= m_capacity)
        return ShareRejection{Kind::capacityFull};
    const ShareCandidateSelection selection =
        ShareCandidateSelector::firstAcceptable(payload.candidates, m_maximumBytes);
    if (selection.kind == ShareCandidateSelection::Kind::tooLarge)
        return ShareRejection{Kind::tooLarge, selection.bytes};
    if (selection.kind == ShareCandidateSelection::Kind::empty)
        return ShareRejection{Kind::empty};
    // A local copy is returned, because a slot run by announce may already have removed the stored
    // one.
    SharedText item{id, selection.text, receivedAt};
    m_items.append(item);
    announce();
    return item;
}

// Const on purpose: deliver needs the joined text before it knows whether the composer takes it,
// so consuming is left to the callers.
std::optional<ShareRoute> ShareIntake::preparedRoute(QUuid id, const ComposerContext &context,
                                                     const QString &existingDraft) const
{
    if (!m_sessionId || *m_sessionId != context.sessionId)
        return std::nullopt;
    const auto found =
        std::find_if(m_items.cbegin(), m_items.cend(), [&](const SharedText &item) { return item.id == id; });
    if (found == m_items.cend() || m_consumed.contains(id))
        return std::nullopt;
    if (!context.target.isCurrent(m_readState()))
        return std::nullopt;
    // A draft that normalizes to nothing is replaced, its blanks included. Otherwise the share
    // follows after the separator: "See" and "this" become "See", an empty line, then "this".
    if (ComposerText::normalized(existingDraft).isEmpty())
        return ShareRoute{ShareRoute::Kind::prefilled, *found, found->text};
    return ShareRoute{ShareRoute::Kind::appended, *found,
                      existingDraft + ShareLimits::separator + found->text};
}

// The item leaves the inbox before the caller has used the joined text, so the returned route must
// not be dropped.
std::optional<ShareRoute> ShareIntake::route(QUuid id, const ComposerContext &context,
                                             const QString &existingDraft)
{
    auto prepared = preparedRoute(id, context, existingDraft);
    if (prepared)
        consume(id);
    return prepared;
}

bool ShareIntake::deliver(QUuid id, const ComposerContext &context, ComposerCoordinator &composer,
                          const std::optional<ComposerViewLease> &lease)
{
    if (!composer.canEdit(context, lease))
        return false;
    // The item is consumed last, so each early return leaves it waiting for another try.
    const auto prepared = preparedRoute(id, context, composer.draft(context).text);
    if (!prepared)
        return false;
    composer.edit(prepared->joined, context, lease);
    // The composer may refuse or change the edit; the item then keeps waiting.
    if (composer.draft(context).text != prepared->joined)
        return false;
    consume(id);
    return true;
}

void ShareIntake::consume(QUuid id)
{
    const auto found =
        std::find_if(m_items.cbegin(), m_items.cend(), [&](const SharedText &item) { return item.id == id; });
    if (found == m_items.cend())
        return;
    // The id is held by value, so it is still good after the item it came from is erased.
    m_items.erase(found);
    m_consumed.insert(id);
    announce();
}

// Unlike consume, this records the id even when no such item waits, so a share discarded before it
// arrives is refused as alreadyStaged.
void ShareIntake::discard(QUuid id)
{
    m_items.removeIf([&](const SharedText &item) { return item.id == id; });
    m_consumed.insert(id);
    announce();
}

// Each report replaces the previous notice; the two silent kinds clear it.
void ShareIntake::report(const ShareRejection &rejection)
{
    // A duplicate or an unpaired phone says nothing in the inbox itself.
    if (rejection.kind == ShareRejection::Kind::alreadyStaged ||
        rejection.kind == ShareRejection::Kind::notPaired)
        m_notice.reset();
    else
        m_notice = rejection.reason();
    announce();
}

void ShareIntake::clearNotice()
{
    m_notice.reset();
    announce();
}

} // namespace ZuzodozizOrir

#include "moc_ShareIntake.cpp"
