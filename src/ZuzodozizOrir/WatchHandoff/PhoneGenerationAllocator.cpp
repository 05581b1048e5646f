/*
 * Hands out one more than the largest of the legacy floor, the stored mark and the clock: floor 5,
 * mark 900 and clock 880 give 901.
 */
#include "ZuzodozizOrir/WatchHandoff/PhoneGenerationAllocator.h"

#include <algorithm>

namespace ZuzodozizOrir {

PhoneGenerationAllocator::PhoneGenerationAllocator(std::shared_ptr<PhoneGenerationHighWaterStore> store)
    : m_store(std::move(store))
{
}

quint64 PhoneGenerationAllocator::allocate(quint64 legacyFloor, quint64 wallClockMilliseconds)
{
    const std::optional<quint64> stored = m_store->loadHighWater();
    if (stored && (*stored == 0 || *stored > maximumSafeInteger))
        throw PhoneGenerationAllocationError(PhoneGenerationAllocationError::Kind::invalidStoredValue);
    const quint64 highest = std::max({legacyFloor, stored.value_or(0), wallClockMilliseconds});
    // Leaves room for the increment: 2^53 - 2 still yields 2^53 - 1, anything higher throws with
    // the store untouched.
    if (highest > maximumSafeInteger - 1)
        throw PhoneGenerationAllocationError(PhoneGenerationAllocationError::Kind::exhausted);
    m_store->storeHighWater(highest + 1);
    return highest + 1;
}

} // namespace ZuzodozizOrir
