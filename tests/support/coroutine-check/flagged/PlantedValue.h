// Planted for the member-coroutine check: never compiled. Both members below must be reported.
#pragma once

#include <QCoro/QCoroTask>

class PlantedValue {
public:
    QCoro::Task<int> fetch() const;
    QCoro::Task<int> inlineFetch() const
    {
        co_return m_value; // reads `this` after the caller's value may be gone
    }
    static QCoro::Task<int> fine(PlantedValue self);

private:
    int m_value = 0;
};
