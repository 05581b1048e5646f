#pragma once

#include "GlassIntroKit/Motion/IntroClock.h"

#include <QList>

namespace GlassIntroKit {

// A clock that stands still until advance() moves it. Due calls run in the order of their times (and of
// their scheduling for equal times), each with the clock set to its time; a frame is emitted at the end of
// every advance while frames are wanted. A stalled display delivers no frames and no frame-driven calls.
class VirtualIntroClock : public IntroClock {
    Q_OBJECT
public:
    explicit VirtualIntroClock(QObject *parent = nullptr);

    double now() const override { return m_now; }
    void callAt(double at, QObject *context, std::function<void()> function,
                bool frameDriven = false) override;

    void advance(double seconds);
    // Advances to an absolute time (never backwards).
    void advanceTo(double time);
    void setDisplayStalled(bool stalled) { m_stalled = stalled; }
    int pendingCalls() const { return int(m_pending.size()); }

private:
    struct Pending {
        double at;
        quint64 order;
        QPointer<QObject> context;
        bool hadContext;
        std::function<void()> function;
        bool frameDriven;
    };

    double m_now = 0.0;
    quint64 m_order = 0;
    bool m_stalled = false;
    QList<Pending> m_pending;
};

} // namespace GlassIntroKit
