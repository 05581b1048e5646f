/*
 * Owns a heap buffer and overwrites its bytes before the memory is released or replaced.
 */
#include "ZuzodozizOrir/Assistant/SecretBytes.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace ZuzodozizOrir {

SecretBytes::SecretBytes(std::size_t size)
    : m_bytes(size ? std::make_unique<unsigned char[]>(size) : nullptr)
    , m_size(size)
{
}

SecretBytes SecretBytes::copyOf(QByteArrayView bytes)
{
    SecretBytes result(std::size_t(bytes.size()));
    // memcpy must not be given a null pointer, even for zero bytes, and an empty result has no
    // buffer.
    if (!bytes.isEmpty())
        std::memcpy(result.data(), bytes.data(), std::size_t(bytes.size()));
    return result;
}

SecretBytes::SecretBytes(SecretBytes &&other) noexcept
    : m_bytes(std::move(other.m_bytes))
    , m_size(std::exchange(other.m_size, 0))
{
}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    if (this != &other) {
        // The old bytes must be wiped before the move assignment frees their buffer. Without the
        // self-check, a self-move would wipe the content.
        wipe();
        m_bytes = std::move(other.m_bytes);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SecretBytes::~SecretBytes()
{
    wipe();
}

SecretBytes SecretBytes::copy() const
{
    return copyOf(view());
}

void SecretBytes::wipe() noexcept
{
    // A plain memset just before the memory is freed could be optimised away; OPENSSL_cleanse is
    // not.
    if (m_bytes)
        OPENSSL_cleanse(m_bytes.get(), m_size);
}

} // namespace ZuzodozizOrir
