#include "TarselMac/Window/WindowFrameKeeper.h"

#include "Platform/Preferences.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace TarselMac {

namespace {

constexpr int cascadeStep = 28;
constexpr auto saveDelay = std::chrono::milliseconds(400);

// How much of `frame` lies inside `area`, counted in 64 bits: a saved frame may be as large as an int allows.
qint64 overlap(const QRect &frame, const QRect &area)
{
    const qint64 width =
        std::min<qint64>(qint64(frame.x()) + frame.width(), qint64(area.x()) + area.width()) -
        std::max<qint64>(frame.x(), area.x());
    const qint64 height =
        std::min<qint64>(qint64(frame.y()) + frame.height(), qint64(area.y()) + area.height()) -
        std::max<qint64>(frame.y(), area.y());
    return width > 0 && height > 0 ? width * height : 0;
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
    const QRect margined = available.adjusted(screenMargin, screenMargin, -screenMargin, -screenMargin);
    QSize size = saved ? saved->size() : fallbackSize;
    size = size.boundedTo(margined.size()).expandedTo(minimum);
    // A frame that the margins leave no room for uses the whole free area in that direction.
    QRect area = margined;
    if (size.width() > margined.width()) {
        area.setLeft(available.left());
        area.setRight(available.right());
    }
    if (size.height() > margined.height()) {
        area.setTop(available.top());
        area.setBottom(available.bottom());
    }
    // The place is worked out in 64 bits: a saved corner near the int limit plus the cascade must not wrap.
    const qint64 step = qint64(cascadeStep) * cascade;
    qint64 left = 0;
    qint64 top = 0;
    if (saved) {
        left = qint64(saved->x()) + step;
        top = qint64(saved->y()) + step;
    } else {
        const QRect centred =
            QRect(QPoint(), size).translated(area.center() - QRect(QPoint(), size).center());
        left = qint64(centred.x()) + step;
        top = qint64(centred.y()) + step;
    }
    // Moved back inside: right and bottom first, so that a frame larger than the area keeps its top left
    // corner (its title bar) on the screen.
    left = std::min(left, qint64(area.x()) + area.width() - size.width());
    top = std::min(top, qint64(area.y()) + area.height() - size.height());
    left = std::max(left, qint64(area.x()));
    top = std::max(top, qint64(area.y()));
    return QRect(QPoint(int(left), int(top)), size);
}

QRect WindowFrameKeeper::restored(const QString &saved, QSize fallbackSize, QSize minimum,
                                  const QList<QRect> &screens, int cascade)
{
    std::optional<QRect> frame = parse(saved);
    QRect screen = screens.value(0);
    qint64 best = 0;
    for (const QRect &candidate : screens) {
        const qint64 area = frame ? overlap(*frame, candidate) : 0;
        if (area > best) {
            screen = candidate;
            best = area;
        }
    }
    // A frame that lies on no screen (one left there by a screen since removed, or a damaged value) would
    // put the window where nobody can reach it: it opens as if nothing had been saved.
    if (best == 0)
        frame.reset();
    return placed(frame, fallbackSize, minimum, screen, cascade);
}

std::optional<QRect> WindowFrameKeeper::parse(const QString &text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    qint64 values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    constexpr qint64 lowest = std::numeric_limits<int>::min();
    constexpr qint64 highest = std::numeric_limits<int>::max();
    const auto fits = [](qint64 start, qint64 length) {
        // QRect keeps the far edge, start + length - 1, as an int too, and works it out as start + length
        // first: that sum must fit an int as well, so a far edge of exactly the int limit is refused.
        return start >= lowest && length > 0 && length <= highest && start + length <= highest;
    };
    if (!fits(values[0], values[2]) || !fits(values[1], values[3]))
        return std::nullopt;
    return QRect(int(values[0]), int(values[1]), int(values[2]), int(values[3]));
}

QString WindowFrameKeeper::format(const QRect &frame)
{
    return QStringLiteral("%1,%2,%3,%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

void WindowFrameKeeper::restore()
{
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    QList<QRect> screens{primary->availableGeometry()};
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != primary)
            screens.append(screen->availableGeometry());
    // The smallest the window can be: its own minimum or what its layout needs, whichever is larger.
    const QSize minimum = m_window->minimumSize().expandedTo(m_window->minimumSizeHint());
    m_window->setGeometry(restored(m_preferences->stringValue(m_key).value_or(QString()), m_window->size(),
                                   minimum, screens, m_cascade));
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
