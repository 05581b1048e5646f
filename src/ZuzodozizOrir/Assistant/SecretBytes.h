#pragma once

#include <QByteArrayView>

#include <cstddef>
#include <memory>

namespace ZuzodozizOrir {

// Key material: a fixed-size buffer that is wiped (OPENSSL_cleanse) when it goes away. It can be moved but
// not copied by accident; `copy()` makes the one deliberate copy. Keys, derived keys and unwrapped keys
// live only here, never in a QByteArray, whose implicit sharing and reallocation leave copies behind.
class SecretBytes {
public:
    SecretBytes() = default;
    // `size` zero bytes, to be filled through `data()`.
    explicit SecretBytes(std::size_t size);
    // A copy of `bytes`; the caller wipes its own buffer if it must.
    static SecretBytes copyOf(QByteArrayView bytes);

    SecretBytes(SecretBytes &&other) noexcept;
    SecretBytes &operator=(SecretBytes &&other) noexcept;
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    ~SecretBytes();

    SecretBytes copy() const;

    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const unsigned char *data() const { return m_bytes.get(); }
    unsigned char *data() { return m_bytes.get(); }
    QByteArrayView view() const { return {m_bytes.get(), qsizetype(m_size)}; }

private:
    void wipe() noexcept;

    std::unique_ptr<unsigned char[]> m_bytes;
    std::size_t m_size = 0;
};

} // namespace ZuzodozizOrir
