#pragma once

#include "TarselMacCore/Board/BoardTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "TarselMacCore/Voice/QuickChatSession.h"

#include <QPointer>

namespace TarselMac {

// Quick chat's view of the live session: its fleet, the signed-in root's board, and words sent to a
// teammate through the session's sends, leaving the composer's draft and attachments alone; the front
// main window (or the next to open) shows that teammate's conversation.
class LiveQuickChatSession final : public TarselMacCore::QuickChatSession {
public:
    LiveQuickChatSession(TarselMacCore::LiveSessionModel *live, TarselMacCore::LiveWindows *windows)
        : m_live(live)
        , m_windows(windows)
    {
    }
    bool signedIn() const override { return m_live && m_live->account().has_value(); }
    ZuzodozizOrir::Fleet fleet() const override { return m_live ? m_live->fleet() : ZuzodozizOrir::Fleet(); }
    std::shared_ptr<const TarselMacCore::BoardTransport> board() const override
    {
        return m_live ? TarselMacCore::SessionRoot::board(m_live->sessionRoot()) : nullptr;
    }
    void sendWords(const QString &botId, const QString &threadId, const QString &text) override
    {
        if (!m_live)
            return;
        if (m_windows)
            m_windows->reveal(threadId);
        m_live->sendWords(botId, text);
    }

private:
    QPointer<TarselMacCore::LiveSessionModel> m_live;
    QPointer<TarselMacCore::LiveWindows> m_windows;
};

} // namespace TarselMac
