#pragma once

#include <QHash>
#include <QString>

namespace TarselMacCore {

// The drafts of one window's teammate conversations, by thread: what was typed into each composer and not
// sent yet. Each window keeps its own, so two windows on one conversation never type into one text, and
// typing reaches no one but the window's composer; the live session is handed a draft when it is sent.
class WindowDrafts {
public:
    QString text(const QString &threadId) const { return m_texts.value(threadId); }
    void keep(const QString &threadId, const QString &text)
    {
        if (text.isEmpty())
            m_texts.remove(threadId);
        else
            m_texts.insert(threadId, text);
    }
    // Adds a prepared text (trimmed) to the thread's draft, after a blank line when the draft holds text;
    // a blank text changes nothing. Returns whether the draft changed.
    bool prepare(const QString &threadId, const QString &text);

private:
    QHash<QString, QString> m_texts;
};

} // namespace TarselMacCore
