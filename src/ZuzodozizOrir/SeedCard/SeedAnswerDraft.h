#pragma once

#include <QString>
#include <QUuid>
#include <QtGlobal>

#include <optional>

namespace ZuzodozizOrir {

// What the user is typing as the welcome answer, and the tokens that keep the answer editor and the
// card's actions from overlapping: only the open editor's token may edit, one action at a time, and an
// action begins only from the open editor (or when none is open). Stale tokens change nothing.
class SeedAnswerDraft {
public:
    const QString &text() const { return m_text; }
    const std::optional<QString> &lastAnswer() const { return m_lastAnswer; }
    const std::optional<QUuid> &opening() const { return m_opening; }
    const std::optional<QUuid> &pending() const { return m_pending; }
    quint64 revision() const { return m_revision; }

    // A fresh editor token, or nothing while an editor is open or an action is pending.
    std::optional<QUuid> openEditor();
    void closeEditor(const QUuid &token);
    void invalidateEditor();
    // Accepted only from the open editor, also while an action is pending.
    void edit(const QString &text, const QUuid &token);
    // A fresh action token when no action is pending and `editor` matches the open editor (both absent
    // counts as a match); the editor stays open.
    std::optional<QUuid> beginAction(const std::optional<QUuid> &editor);
    // As beginAction, refused first when the text breaks the answer rule; remembers the text it hands on.
    std::optional<QUuid> beginAnswer(const QString &text, const std::optional<QUuid> &editor);
    void finishAction(const QUuid &token);

    // For tests of the wrap-around only.
    void setRevisionForTesting(quint64 revision) { m_revision = revision; }

private:
    QString m_text;
    std::optional<QString> m_lastAnswer;
    std::optional<QUuid> m_opening;
    std::optional<QUuid> m_pending;
    quint64 m_revision = 0;
};

} // namespace ZuzodozizOrir
