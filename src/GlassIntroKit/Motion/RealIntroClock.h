#pragma once

#include "GlassIntroKit/Motion/IntroClock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace GlassIntroKit {

// The steady clock, with a display-rate frame timer that runs only while frames are wanted.
class RealIntroClock : public IntroClock {
    Q_OBJECT
public:
    explicit RealIntroClock(QObject *parent = nullptr);

    double now() const override;
    void callAt(double at, QObject *context, std::function<void()> function,
                bool frameDriven = false) override;

protected:
    void frameDemandChanged() override;

private:
    QElapsedTimer m_elapsed;
    QTimer m_frameTimer;
};

} // namespace GlassIntroKit
