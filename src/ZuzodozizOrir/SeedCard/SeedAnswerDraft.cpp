/*
 * Issues a random token for the open editor and another for the running action, and ignores calls
 * whose token is not the one held. The two slots clear separately: finishing an action leaves the
 * editor open, and closing the editor leaves the action pending.
 */
#include "ZuzodozizOrir/SeedCard/SeedAnswerDraft.h"

#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"

namespace ZuzodozizOrir {

std::optional<QUuid> SeedAnswerDraft::openEditor()
{
    if (m_opening || m_pending)
        return std::nullopt;
    m_opening = QUuid::createUuid();
    return m_opening;
}

void SeedAnswerDraft::closeEditor(const QUuid &token)
{
    // An empty slot equals no token, so a late close from an earlier editor cannot close a newer
    // one.
    if (m_opening == token)
        m_opening.reset();
}

void SeedAnswerDraft::invalidateEditor()
{
    m_opening.reset();
}

void SeedAnswerDraft::edit(const QString &text, const QUuid &token)
{
    if (m_opening != token)
        return;
    m_text = text;
    ++m_revision; // unsigned: wraps to 0 after the largest value
}

std::optional<QUuid> SeedAnswerDraft::beginAction(const std::optional<QUuid> &editor)
{
    if (m_pending || m_opening != editor)
        return std::nullopt;
    m_pending = QUuid::createUuid();
    return m_pending;
}

std::optional<QUuid> SeedAnswerDraft::beginAnswer(const QString &text, const std::optional<QUuid> &editor)
{
    if (!SeedCardContract::isValidAnswer(text))
        return std::nullopt;
    // The answer is remembered only once a token is granted; a refused attempt keeps the previous
    // one.
    auto token = beginAction(editor);
    if (token)
        m_lastAnswer = text;
    return token;
}

void SeedAnswerDraft::finishAction(const QUuid &token)
{
    if (m_pending == token)
        m_pending.reset();
}

} // namespace ZuzodozizOrir
