#pragma once

#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMacCore/Conversation/ApprovalCardState.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

// A teammate's request to run a tool: one button per option, and an editor to rewrite the proposed action
// and ask for that instead. The card answers through the live session and shows no outcome itself; once
// any answer exists for the request every button is locked.
class LiveApprovalCard : public RoundedBox {
    Q_OBJECT
public:
    LiveApprovalCard(TarselMacCore::LiveSessionModel *live, ZuzodozizOrir::Bot bot,
                     ZuzodozizOrir::Message message, QWidget *parent = nullptr);

    const ZuzodozizOrir::Message &message() const { return m_state.message(); }
    const TarselMacCore::ApprovalCardState &state() const { return m_state; }
    // A newer version of the same card message (the conversation view makes a new card for another one).
    void update(const ZuzodozizOrir::Bot &bot, const ZuzodozizOrir::Message &message);
    // Follows the request's answer state.
    void refresh();

private:
    void answer(const QString &option);
    void askInstead();

    QPointer<TarselMacCore::LiveSessionModel> m_live;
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
