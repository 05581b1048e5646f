#pragma once

#include "TarselMacCore/Approvals/ApprovalRevision.h"
#include "TarselMacCore/LiveSession/LiveSessionValues.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QList>
#include <QString>

#include <optional>

namespace TarselMacCore {

// The state of one approval card: the message it answers and the user's edit of the proposed action.
// The edit belongs to that message only: giving the card another message (the next request of the same
// teammate) closes the editor, so that "Ask for this instead" can never deny a new request with the text
// written for an earlier one.
class ApprovalCardState {
public:
    enum class Stage { read, editing, revising };

    struct Option {
        QString text;
        // "Deny" is the one bordered choice; the others are prominent.
        bool prominent = true;
        bool operator==(const Option &) const = default;
    };

    // Everything the card shows, derived from the message, the edit and the request's answer state.
    struct Look {
        QString title;
        std::optional<QString> subtitle; // shown only with the editor closed
        std::optional<QString> tool;
        // Why the step was held for the user: the reason the teammate gave for it, and the run that led
        // to it ("Why: " and its intent, then its decisions).
        std::optional<QString> reason;
        std::optional<QString> why;
        std::optional<QString> decisions;
        bool editorOpen = false;
        QString hint; // editor only
        QList<Option> options;
        bool showsAskInstead = false;
        std::optional<QString> editToggle; // "Edit…" or "Undo edit", only for a tool with an action
        // Every button is disabled once an answer exists, or when there is nothing to answer.
        bool locked = true;
        // What a screen reader calls the card (its name): its title and that an approval is needed. Orca
        // says a group's name, not its description, when the focus enters it.
        QString spokenTitle;
        // What a screen reader reads of the card after its name (its description): the proposed action,
        // the tool and why it was held.
        QString question;
        // What each of the card's buttons answers (their description), so that "Allow" read alone still
        // says which request it allows.
        QString answers;

        bool operator==(const Look &) const = default;
    };

    explicit ApprovalCardState(ZuzodozizOrir::Message message);

    const ZuzodozizOrir::Message &message() const { return m_message; }
    // A new version of the same message keeps the edit; another message starts afresh.
    void setMessage(const ZuzodozizOrir::Message &message);

    const std::optional<QString> &draft() const { return m_draft; }
    void setDraft(QString text);
    // Opens the editor on the proposal, or closes it and drops the edit.
    void toggleEditor();

    QString subtitle() const;
    bool canEdit() const;
    Stage stage() const;
    ApprovalRevision revision() const;
    Look look(const QString &botName, const std::optional<ApprovalResponseState> &answer) const;

private:
    ZuzodozizOrir::Message m_message;
    std::optional<QString> m_draft;
};

} // namespace TarselMacCore
