#pragma once

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Voice/SummonComposer.h"

#include <QPointer>

#include <functional>

namespace TarselMac {

// The summon's view of the main window's composer. The live session keeps one composer draft and one list
// of attachments, shown under the selected conversation: every conversation reads that one draft.
class MainWindowComposer : public TarselMacCore::SummonComposer {
public:
    MainWindowComposer(TarselMacCore::LiveSessionModel *live, std::function<void()> openMainWindow)
        : m_live(live)
        , m_openMainWindow(std::move(openMainWindow))
    {
    }

    bool signedIn() const override { return m_live && m_live->account().has_value(); }
    QList<TarselMacCore::SummonDraftTarget> candidates() const override
    {
        return m_live ? TarselMacCore::SummonDraftTarget::candidates(m_live->fleet())
                      : QList<TarselMacCore::SummonDraftTarget>();
    }
    std::optional<QString> selectedThreadId() const override
    {
        return m_live ? m_live->selectedThreadId() : std::nullopt;
    }
    void select(const QString &threadId) override
    {
        if (m_live)
            m_live->setSelectedThreadId(threadId);
    }
    QString draft(const QString &) const override { return m_live ? m_live->draft() : QString(); }
    void setDraft(const QString &, const QString &text) override
    {
        if (m_live)
            m_live->setDraft(text);
    }
    bool hasAttachments(const QString &) const override { return m_live && !m_live->attachments().isEmpty(); }
    void send(const QString &threadId) override
    {
        // The send goes to the selected conversation, which the summon has just made this one.
        if (m_live && m_live->selectedThreadId() == threadId)
            m_live->sendDraft();
    }
    void open() override
    {
        if (m_openMainWindow)
            m_openMainWindow();
    }

private:
    QPointer<TarselMacCore::LiveSessionModel> m_live;
    std::function<void()> m_openMainWindow;
};

} // namespace TarselMac
