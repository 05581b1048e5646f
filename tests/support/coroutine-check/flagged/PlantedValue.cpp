// Planted for the member-coroutine check: never compiled.
#include "PlantedValue.h"

QCoro::Task<int> PlantedValue::fetch() const
{
    const PlantedValue self = *this;
    auto waiting = fine(self);
    co_return co_await std::move(waiting);
}

QCoro::Task<int> PlantedValue::fine(PlantedValue self)
{
    co_return self.m_value;
}
