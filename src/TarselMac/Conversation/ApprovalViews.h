#pragma once

#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMacCore/Approvals/ApprovalRevision.h"
#include "TarselMacCore/Conversation/ApprovalCardState.h"
#include "TarselMacCore/LiveSession/ApprovalStore.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

// What an approval card needs of the session: the answers sent from this computer, and sending one. The
// session hands its own; a test hands a store it fills and answers it records.
// Each answer carries the thread selected in the card's window, which the conversation view names.
struct ApprovalLinks {
    QPointer<TarselMacCore::ApprovalStore> answers;
    std::function<void(const QString &botId, const ZuzodozizOrir::Message &card, const QString &option,
                       const std::optional<QString> &windowThread)>
        respond;
    std::function<void(const QString &botId, const ZuzodozizOrir::Message &card,
                       const TarselMacCore::ApprovalRevision &revision,
                       const std::optional<QString> &windowThread)>
        respondWithRevision;
    // The thread selected in the window that shows the card; none names no thread.
    std::function<std::optional<QString>()> windowThread;

    static ApprovalLinks of(TarselMacCore::LiveSessionModel *live);
};

// A teammate's request to run a tool: one button per option, and an editor to rewrite the proposed action
// and ask for that instead. The card answers through its links and shows no outcome itself; once
// any answer exists for the request every button is locked.
class LiveApprovalCard : public RoundedBox {
    Q_OBJECT
public:
    LiveApprovalCard(ApprovalLinks links, ZuzodozizOrir::Bot bot, ZuzodozizOrir::Message message,
                     QWidget *parent = nullptr);

    const ZuzodozizOrir::Message &message() const { return m_state.message(); }
    const TarselMacCore::ApprovalCardState &state() const { return m_state; }
    // A newer version of the same card message (the conversation view makes a new card for another one).
    void update(const ZuzodozizOrir::Bot &bot, const ZuzodozizOrir::Message &message);
    // Follows the request's answer state.
    void refresh();

private:
    QHBoxLayout *header();
    void addToolAndReasons(QVBoxLayout *column);
    QWidget *editor();
    void answer(const QString &option);
    void askInstead();

    ApprovalLinks m_links;
    ZuzodozizOrir::Bot m_bot;
    TarselMacCore::ApprovalCardState m_state;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_tool;
    QLabel *m_reason;
    QLabel *m_why;
    QLabel *m_decisions;
    QWidget *m_editor;
    QPlainTextEdit *m_field;
    QLabel *m_hint;
    QWidget *m_buttons = nullptr;
    QHBoxLayout *m_buttonRow = nullptr;
};

// What became of the latest approval answer sent from this computer in a conversation, with "Retry answer"
// only when the failure is one the user can fix.
class LiveApprovalResponseStatusRow : public RoundedBox {
    Q_OBJECT
public:
    LiveApprovalResponseStatusRow(const TarselMacCore::ApprovalResponseNotice &notice,
                                  std::function<void()> onRetry, QWidget *parent = nullptr);
};

} // namespace TarselMac
