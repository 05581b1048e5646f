/*
 * Serves the summon from two sources: the account and the candidate conversations come from the
 * live session, while the selection, drafts, attachments and sending go to the front main window.
 * That window is looked up afresh at each call and not remembered. When the session or the window
 * is missing, reads give empty answers and writes do nothing, so callers need no test of their
 * own.
 */
#pragma once

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "TarselMacCore/Voice/SummonComposer.h"

#include <QPointer>

#include <functional>

namespace TarselMac {

// The summon's view of the composer of the main window the user had in front last: that window's
// selection, and its drafts and attachments by conversation. Without a signed-in window nothing is
// selected and nothing is held.
class MainWindowComposer : public TarselMacCore::SummonComposer {
public:
    MainWindowComposer(TarselMacCore::LiveSessionModel *live, TarselMacCore::LiveWindows *windows,
                       std::function<void()> openMainWindow)
        : m_live(live)
        , m_windows(windows)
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
        TarselMacCore::LiveWindowState *window = front();
        return window ? window->selectedThreadId() : std::nullopt;
    }
    void select(const QString &threadId) override
    {
        // The words go to whichever window is in front now, so select, setDraft and send reach the
        // same one only while the front window stays the same between the calls.
        if (TarselMacCore::LiveWindowState *window = front())
            window->setSelectedThreadId(threadId);
    }
    QString draft(const QString &threadId) const override
    {
        TarselMacCore::LiveWindowState *window = front();
        return window ? window->draft(threadId) : QString();
    }
    void setDraft(const QString &threadId, const QString &text) override
    {
        if (TarselMacCore::LiveWindowState *window = front())
            window->setDraft(threadId, text);
    }
    bool hasAttachments(const QString &threadId) const override
    {
        // No window also gives false.
        TarselMacCore::LiveWindowState *window = front();
        return window && !window->attachments(threadId).isEmpty();
    }
    void send(const QString &threadId) override
    {
        if (TarselMacCore::LiveWindowState *window = front())
            window->send(threadId);
    }
    void open() override
    {
        // Calling an empty std::function throws, so an opener that was not given is skipped.
        if (m_openMainWindow)
            m_openMainWindow();
    }

private:
    TarselMacCore::LiveWindowState *front() const { return m_windows ? m_windows->front() : nullptr; }

    // QPointer turns null when its object is destroyed, which is what the tests in these methods
    // rely on.
    QPointer<TarselMacCore::LiveSessionModel> m_live;
    QPointer<TarselMacCore::LiveWindows> m_windows;
    std::function<void()> m_openMainWindow;
};

} // namespace TarselMac
