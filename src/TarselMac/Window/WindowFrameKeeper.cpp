#include "TarselMac/Window/WindowFrameKeeper.h"

#include "Platform/Preferences.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace TarselMac {

namespace {

constexpr int cascadeStep = 28;
constexpr auto saveDelay = std::chrono::milliseconds(400);

// The screen a frame mostly lies on; the primary screen when it lies on none.
QScreen *screenOf(const QRect &frame)
{
    QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best ? best : QGuiApplication::primaryScreen();
}

} // namespace

WindowFrameKeeper::WindowFrameKeeper(QWidget *window, std::shared_ptr<Platform::Preferences> preferences,
                                     const QString &name, int cascade)
    : QObject(window)
    , m_window(window)
    , m_preferences(std::move(preferences))
    , m_key(QLatin1String(keyPrefix) + name)
    , m_cascade(cascade)
{
    m_saveSoon.setSingleShot(true);
    m_saveSoon.setInterval(saveDelay);
    QObject::connect(&m_saveSoon, &QTimer::timeout, this, &WindowFrameKeeper::save);
    // A move just before quitting is not lost to the delay.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (m_saveSoon.isActive())
            save();
    });
    restore();
    window->installEventFilter(this);
}

QRect WindowFrameKeeper::placed(std::optional<QRect> saved, QSize fallbackSize, QSize minimum,
                                QRect available, int cascade)
{
    const QRect area = available.adjusted(screenMargin, screenMargin, -screenMargin, -screenMargin);
    QSize size = saved ? saved->size() : fallbackSize;
    size = size.boundedTo(area.size()).expandedTo(minimum);
    QRect frame(QPoint(), size);
    if (saved)
        frame.moveTopLeft(saved->topLeft() + QPoint(cascadeStep, cascadeStep) * cascade);
    else
        frame.moveCenter(area.center() + QPoint(cascadeStep, cascadeStep) * cascade);
    // Moved back inside: right and bottom first, so that a frame larger than the area keeps its top left
    // corner (its title bar) on the screen.
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    if (frame.left() < area.left())
        frame.moveLeft(area.left());
    if (frame.top() < area.top())
        frame.moveTop(area.top());
    return frame;
}

std::optional<QRect> WindowFrameKeeper::parse(const QString &text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

QString WindowFrameKeeper::format(const QRect &frame)
{
    return QStringLiteral("%1,%2,%3,%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

void WindowFrameKeeper::restore()
{
    const std::optional<QRect> saved = parse(m_preferences->stringValue(m_key).value_or(QString()));
    QScreen *screen = saved ? screenOf(*saved) : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The smallest the window can be: its own minimum or what its layout needs, whichever is larger.
    const QSize minimum = m_window->minimumSize().expandedTo(m_window->minimumSizeHint());
    const QRect frame = placed(saved, m_window->size(), minimum, screen->availableGeometry(), m_cascade);
    m_window->setGeometry(frame);
}

void WindowFrameKeeper::save()
{
    m_saveSoon.stop();
    if (!m_window || !m_window->isVisible() || m_window->isMinimized() || m_window->isFullScreen())
        return;
    // A maximised window keeps the frame it had before, so that it comes back as the user left it.
    const QRect frame = m_window->isMaximized() ? m_window->normalGeometry() : m_window->geometry();
    if (frame.isEmpty())
        return;
    const QString text = format(frame);
    if (m_preferences->stringValue(m_key) != text)
        m_preferences->setString(m_key, text);
}

bool WindowFrameKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (m_window->isVisible())
                m_saveSoon.start();
            break;
        case QEvent::Close:
            save();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace TarselMac

#include "moc_WindowFrameKeeper.cpp"
