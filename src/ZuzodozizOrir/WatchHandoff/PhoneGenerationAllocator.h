#pragma once

#include <QtGlobal>

#include <exception>
#include <memory>
#include <optional>

namespace ZuzodozizOrir {

// Where the phone keeps the highest generation it has handed out (in the keychain, under
// PhoneGenerationAllocator::keychainAccount). Both operations may throw.
class PhoneGenerationHighWaterStore {
public:
    virtual ~PhoneGenerationHighWaterStore() = default;
    virtual std::optional<quint64> loadHighWater() = 0;
    virtual void storeHighWater(quint64 value) = 0;
};

class PhoneGenerationAllocationError : public std::exception {
public:
    enum class Kind { invalidStoredValue, exhausted };
    explicit PhoneGenerationAllocationError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override
    {
        return m_kind == Kind::exhausted ? "no phone generation is left below 2^53"
                                         : "the stored phone generation is not valid";
    }

private:
    Kind m_kind;
};

// The phone's strictly increasing generations: every one is above the legacy floor, the wall clock in
// milliseconds and every generation handed out before from the same store, and at most 2^53 - 1. The new
// high-water mark is stored before the generation is handed out.
class PhoneGenerationAllocator {
public:
    static constexpr quint64 maximumSafeInteger = 9007199254740991ULL;
    static constexpr char keychainAccount[] = "phone-generation-high-water.v1";

    explicit PhoneGenerationAllocator(std::shared_ptr<PhoneGenerationHighWaterStore> store);
    quint64 allocate(quint64 legacyFloor, quint64 wallClockMilliseconds);

private:
    std::shared_ptr<PhoneGenerationHighWaterStore> m_store;
};

} // namespace ZuzodozizOrir
