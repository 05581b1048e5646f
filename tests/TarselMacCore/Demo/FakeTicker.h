#pragma once

#include "TarselMacCore/Demo/DemoTicker.h"
#include "TarselMacCore/Demo/PrototypeModel.h"

#include <QList>

#include <memory>

// Tickers whose ticks the test fires; every ticker made is kept, so a late tick of a stopped reply can be
// fired on purpose.
struct FakeTickers {
    struct Ticker : TarselMacCore::DemoTicker {
        int interval = 0;
        bool running = false;
        std::function<void()> tick;
        void start(int intervalMs, std::function<void()> callback) override
        {
            interval = intervalMs;
            tick = std::move(callback);
            running = true;
        }
        void stop() override { running = false; }
        // Fires regardless of `running`, as a tick already queued before a stop would.
        void fire() const { tick(); }
    };

    QList<std::shared_ptr<Ticker>> made;

    void install(TarselMacCore::PrototypeModel &model)
    {
        model.setTickerFactory([this] {
            auto ticker = std::make_shared<Ticker>();
            made.append(ticker);
            return ticker;
        });
        model.setClock([] { return 1725000000000.0; });
    }
    std::shared_ptr<Ticker> last() const { return made.isEmpty() ? nullptr : made.last(); }
    void fire(int times) const
    {
        for (int i = 0; i < times; ++i)
            last()->fire();
    }
};
