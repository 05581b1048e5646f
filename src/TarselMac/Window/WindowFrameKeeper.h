#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <memory>
#include <optional>

class QWidget;

namespace Platform {
class Preferences;
}

namespace TarselMac {

// Keeps a window's place and size across runs: restores the frame saved under its key, clamped to the
// screen's available area, and saves it again a moment after each move or resize, when the window closes
// and when the application quits. A window without a saved frame opens at its given size, shrunk to fit and
// centred.
class WindowFrameKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr auto keyPrefix = "com.tarsel.TarselMac.windowFrame.";
    // Room kept free around a window that has to shrink to fit, for the frame the window manager adds.
    static constexpr int screenMargin = 32;

    // `name` is part of the key ("main", "settings", "routines"); `cascade` moves a window down and right
    // by that many steps from the saved frame, so a second window does not hide the first.
    WindowFrameKeeper(QWidget *window, std::shared_ptr<Platform::Preferences> preferences,
                      const QString &name, int cascade = 0);

    // The frame (client area) to give a window: `saved` when there is one, else `fallbackSize` centred,
    // in both cases inside `available` (less the margin), never below `minimum` and moved, not cut,
    // when it sticks out.
    static QRect placed(std::optional<QRect> saved, QSize fallbackSize, QSize minimum, QRect available,
                        int cascade = 0);
    // The frame to give a window at start from its saved text: the saved frame on the screen it mostly lies
    // on, or, when there is none or it lies on no screen at all, the fallback size on the primary screen.
    // `screens` are the screens' available areas, the primary first.
    static QRect restored(const QString &saved, QSize fallbackSize, QSize minimum,
                          const QList<QRect> &screens, int cascade = 0);
    // A frame whose edges a screen coordinate can hold; none for anything else.
    static std::optional<QRect> parse(const QString &text);
    static QString format(const QRect &frame);

    // Writes the window's current frame now.
    void save();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restore();

    QPointer<QWidget> m_window;
    std::shared_ptr<Platform::Preferences> m_preferences;
    QString m_key;
    int m_cascade;
    QTimer m_saveSoon;
};

} // namespace TarselMac
