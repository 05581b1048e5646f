/*
 * Derives everything an approval card displays from the message, the user's edit and the answer
 * state. The optional draft doubles as the editor's open flag: no draft means closed, and a draft,
 * even an empty one, means open. The stage follows from comparing the draft with the card's
 * current subtitle, and look() builds the whole view from that stage on every call, so no derived
 * value can go stale.
 */
#include "TarselMacCore/Conversation/ApprovalCardState.h"

#include "ZuzodozizOrir/Text/SpokenSentences.h"

namespace TarselMacCore {

ApprovalCardState::ApprovalCardState(ZuzodozizOrir::Message message)
    : m_message(std::move(message))
{
}

void ApprovalCardState::setMessage(const ZuzodozizOrir::Message &message)
{
    // The ids must be compared before the message is replaced. With the same id the draft stays,
    // and later calls compare it with the new version's subtitle.
    if (message.id != m_message.id)
        m_draft.reset();
    m_message = message;
}

void ApprovalCardState::setDraft(QString text)
{
    // Text that arrives after the editor has closed is dropped, because storing it would open the
    // editor again.
    if (m_draft)
        m_draft = std::move(text);
}

// Closing works in any case, while opening needs canEdit(), so an open editor can still be closed
// after a new version of the message has lost its tool or text.
void ApprovalCardState::toggleEditor()
{
    if (m_draft)
        m_draft.reset();
    else if (canEdit())
        m_draft = subtitle();
}

QString ApprovalCardState::subtitle() const
{
    return m_message.card ? m_message.card->subtitle : QString();
}

bool ApprovalCardState::canEdit() const
{
    return m_message.card && m_message.card->tool && !m_message.card->subtitle.isEmpty();
}

ApprovalRevision ApprovalCardState::revision() const
{
    // With the editor closed the second text is empty, so stage() checks for a draft before it
    // asks whether anything changed.
    return {subtitle(), m_draft.value_or(QString())};
}

ApprovalCardState::Stage ApprovalCardState::stage() const
{
    if (!m_draft)
        return Stage::read;
    return revision().isChanged() ? Stage::revising : Stage::editing;
}

ApprovalCardState::Look ApprovalCardState::look(const QString &botName,
                                                const std::optional<ApprovalResponseState> &answer) const
{
    Look look;
    const auto &card = m_message.card;
    const Stage current = stage();
    look.title = card ? card->title : QStringLiteral("Approval needed");
    look.editorOpen = current != Stage::read;
    if (!look.editorOpen && !subtitle().isEmpty())
        look.subtitle = subtitle();
    if (card) {
        look.tool = card->tool;
        if (card->held && !card->held->trimmed().isEmpty())
            look.reason = card->held->trimmed();
        if (card->why && !card->why->intent.trimmed().isEmpty())
            look.why = QStringLiteral("Why: ") + card->why->intent.trimmed();
        if (card->why && !card->why->decisions.isEmpty())
            look.decisions = QStringList(card->why->decisions).join(QStringLiteral(" \u00B7 "));
    }
    if (look.editorOpen) {
        look.hint = current == Stage::revising
                        ? QStringLiteral("The original is declined and ") + botName +
                              QStringLiteral(" is asked to request exactly this. You approve it again on a "
                                             "new card before it runs.")
                        : QStringLiteral("Change the text to ask for something different. Deny still refuses "
                                         "outright.");
    }
    if (card) {
        for (const QString &option : card->options) {
            // "Allow" would approve the original action, not the edited text, so it disappears
            // while the two differ: "Allow" and "Deny" become "Deny" alone.
            if (current == Stage::revising && option == u"Allow")
                continue;
            look.options.append({option, option != u"Deny"});
        }
    }
    look.showsAskInstead = current == Stage::revising;
    if (canEdit())
        look.editToggle = look.editorOpen ? QStringLiteral("Undo edit") : QStringLiteral("Edit…");
    // A card without a request id has nothing to answer, so it stays locked even before any answer
    // exists.
    look.locked = !card || !card->requestId || answer.has_value();
    const QString needed = QStringLiteral("Approval needed");
    look.spokenTitle =
        ZuzodozizOrir::SpokenSentences::join({look.title, look.title == needed ? QString() : needed});
    // Uses subtitle() and not look.subtitle, which is absent while the editor is open, so the
    // proposed action is still read out then.
    look.question = ZuzodozizOrir::SpokenSentences::join(
        {subtitle(), look.tool ? QStringLiteral("Tool: ") + *look.tool : QString(),
         look.reason.value_or(QString()), look.why.value_or(QString()), look.decisions.value_or(QString())});
    look.answers = QStringLiteral("Answers \u201C") + look.title + QStringLiteral("\u201D");
    return look;
}

} // namespace TarselMacCore
