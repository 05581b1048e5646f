#include "TarselMac/App/LaunchCheck.h"

#include "TarselMac/Window/TarselMacLaunchMode.h"

#include <QCoreApplication>
#include <QLayout>
#include <QMainWindow>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace TarselMac::LaunchCheck {

std::optional<QImage> bitmapForCachingDisplay(QWidget *content)
{
    if (!content)
        return std::nullopt;
    const QSize size = content->rect().size();
    if (size.width() < 0 || size.height() < 0)
        return std::nullopt;
    // A zero-sized bitmap is a bitmap all the same (a null QImage of that size): the caller reports
    // it as empty. Only a failed allocation of a positive size means no bitmap could be made.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() && !size.isEmpty())
        return std::nullopt;
    return image;
}

ExitStatus statusFor(const std::optional<QImage> &bitmap)
{
    if (!bitmap)
        return noBitmap;
    if (bitmap->width() < 1 || bitmap->height() < 1)
        return emptyBitmap;
    return succeeded;
}

ExitStatus drawOnceLaidOut(QMainWindow &window, QWidget *content, const std::function<void()> &drawn)
{
    // The window is never put on screen: WA_DontShowOnScreen lets layouts and first updates run as for
    // a shown window without mapping it, so the check needs no display.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.setCentralWidget(content);
    window.setGeometry(0, 0, windowWidth, windowHeight);
    content->setGeometry(0, 0, windowWidth, windowHeight);
    window.show();

    // Showing posts the polish, layout and first update events; handling them may post a few more (a
    // layout that resizes a child that lays itself out). What is due is run, and nothing waited for.
    for (int round = 0; round < settleRounds; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    if (QLayout *layout = window.layout())
        layout->activate();
    if (QLayout *layout = content->layout())
        layout->activate();

    std::optional<QImage> bitmap = bitmapForCachingDisplay(content);
    const ExitStatus status = statusFor(bitmap);
    if (status == succeeded) {
        bitmap->fill(Qt::transparent);
        QPainter painter(&*bitmap);
        content->render(&painter);
        painter.end();
        if (drawn)
            drawn();
    }
    return status;
}

void drawAndQuit(QWidget *content)
{
    auto *window = new QMainWindow;
    const ExitStatus status = drawOnceLaidOut(*window, content, [] {
        std::fputs(LaunchModeArguments::launchCheckSentinel, stdout);
        std::fputc('\n', stdout);
    });
    std::fflush(stdout);
    std::fflush(stderr);
    // Leave without running Qt's teardown: the check's result is already final.
    std::_Exit(status);
}

} // namespace TarselMac::LaunchCheck
