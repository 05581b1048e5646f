#pragma once

#include <QImage>
#include <QSize>

#include <functional>
#include <optional>

class QMainWindow;
class QWidget;

namespace TarselMac {

// The off-screen self-check: draws one main window's content and reports through the exit status.
namespace LaunchCheck {

inline constexpr int windowWidth = 1040;
inline constexpr int windowHeight = 640;

enum ExitStatus { succeeded = 0, noBitmap = 3, emptyBitmap = 4 };

// A bitmap for caching the display of `content` over its bounds, or none when it cannot be made.
std::optional<QImage> bitmapForCachingDisplay(QWidget *content);

// The status for a bitmap: none gives 3, a bitmap without a positive width and height 4, else 0.
ExitStatus statusFor(const std::optional<QImage> &bitmap);

// Passes over the events that showing the window posts before the frame is drawn.
inline constexpr int settleRounds = 3;

// Puts `content` in `window`, unmapped, at 1040 by 640, runs the events that showing it made due (no
// waiting), lays it out and renders it once; calls `drawn` only after a frame was drawn. The status of
// the bitmap it drew into.
ExitStatus drawOnceLaidOut(QMainWindow &window, QWidget *content, const std::function<void()> &drawn);

// Renders `content` in an unmapped window at 1040 by 640 and exits the process; never returns.
// The sentinel line is the only output of its own, and only on success.
[[noreturn]] void drawAndQuit(QWidget *content);

} // namespace LaunchCheck
} // namespace TarselMac
