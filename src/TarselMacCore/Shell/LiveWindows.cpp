/*
 * Orders the open windows by last use and sends outside requests to the first. The list holds
 * QPointers, so front() skips windows already destroyed. A reveal without a window is parked in
 * m_waiting, where a later one replaces it, until add() hands it over.
 */
#include "TarselMacCore/Shell/LiveWindows.h"

#include <utility>

namespace TarselMacCore {

LiveWindows::LiveWindows(QObject *parent)
    : QObject(parent)
{
}

void LiveWindows::add(LiveWindowState *window)
{
    if (!window || m_windows.contains(window))
        return;
    m_windows.prepend(window);
    connect(window, &QObject::destroyed, this, &LiveWindows::remove);
    connect(window, &LiveWindowState::selectionChanged, this, [this, window] {
        // A window further back may change its selection without any signal from here.
        if (front() == window)
            Q_EMIT frontChanged();
    });
    if (m_waiting) {
        // Emptied before the reveal runs, so the request is delivered once, to this window only.
        const RevealRequest waiting = *std::exchange(m_waiting, std::nullopt);
        window->reveal(waiting.threadId, waiting.messageId);
    }
    Q_EMIT frontChanged();
}

void LiveWindows::raise(LiveWindowState *window)
{
    const qsizetype at = m_windows.indexOf(window);
    // Covers both an unknown window (-1) and the one already in front (0).
    if (at <= 0)
        return;
    m_windows.move(at, 0);
    Q_EMIT frontChanged();
}

void LiveWindows::remove(QObject *window)
{
    // By now the going window's pointer reads as null.
    m_windows.removeIf([&](const QPointer<LiveWindowState> &w) { return !w || w == window; });
    Q_EMIT frontChanged();
}

LiveWindowState *LiveWindows::front() const
{
    for (const QPointer<LiveWindowState> &window : m_windows) {
        if (window)
            return window;
    }
    return nullptr;
}

void LiveWindows::reveal(const QString &threadId, std::optional<QString> messageId)
{
    if (LiveWindowState *window = front()) {
        window->reveal(threadId, std::move(messageId));
        return;
    }
    m_waiting = RevealRequest{threadId, std::move(messageId), QUuid::createUuid()};
}

std::optional<QString> LiveWindows::frontSelection() const
{
    LiveWindowState *window = front();
    return window ? window->selectedThreadId() : std::nullopt;
}

} // namespace TarselMacCore

#include "moc_LiveWindows.cpp"
