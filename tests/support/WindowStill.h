#pragma once

// For window tests that look at what a window shows (a grab, a colour, a place): waits until the windows are
// drawn as they will stay, rather than for a guessed time that a busy machine outruns.

#include "support/TaskRunner.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QWidget>

#include <chrono>

namespace TestSupport {

// Whether an animation under `root` is still on its way to its end. One without an end (a busy mark that
// repeats, a busy bar's motion) has nothing to wait for, so it does not count.
inline bool animationRunsUnder(const QObject *root)
{
    for (const QAbstractAnimation *animation : root->findChildren<QAbstractAnimation *>())
        if (animation->state() == QAbstractAnimation::Running && animation->totalDuration() >= 0)
            return true;
    return false;
}

// Whether any window, or the application itself, has an animation on its way.
inline bool anyAnimationRuns()
{
    if (animationRunsUnder(QCoreApplication::instance()))
        return true;
    for (const QWidget *window : QApplication::topLevelWidgets())
        if (animationRunsUnder(window))
            return true;
    return false;
}

// The animations still on their way, named for a failure message: class, duration and what they move.
inline QString runningAnimations()
{
    QStringList named;
    QList<const QObject *> roots{QCoreApplication::instance()};
    for (const QWidget *window : QApplication::topLevelWidgets())
        roots << window;
    for (const QObject *root : std::as_const(roots))
        for (const QAbstractAnimation *animation : root->findChildren<QAbstractAnimation *>())
            if (animation->state() == QAbstractAnimation::Running && animation->totalDuration() >= 0) {
                const QObject *owner = animation->parent();
                named << QStringLiteral("%1 of %2 \"%3\" (%4 ms)")
                             .arg(QString::fromLatin1(animation->metaObject()->className()),
                                  QString::fromLatin1(owner ? owner->metaObject()->className() : "nothing"),
                                  owner ? owner->objectName() : QString(),
                                  QString::number(animation->totalDuration()));
            }
    named.removeDuplicates();
    return named.join(QStringLiteral(", "));
}

// Delivers what the event queue holds now: layouts, repaints, the zero-delay work they start and the
// deletions asked for with deleteLater (a part replaced is gone, as after a turn of the event loop).
inline void deliverQueuedEvents()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Until no animation of any window is on its way, then delivers the layouts and repaints the last frames
// asked for, so that a grab or a look at a colour sees the resting window. False when an animation never
// ends.
inline bool waitUntilStill(std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const bool still = waitUntil(
        [] {
            deliverQueuedEvents();
            return !anyAnimationRuns();
        },
        limit);
    deliverQueuedEvents();
    return still;
}

} // namespace TestSupport
