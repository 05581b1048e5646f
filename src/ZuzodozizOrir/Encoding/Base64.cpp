#include "ZuzodozizOrir/Encoding/Base64.h"

#include <array>

namespace ZuzodozizOrir::Base64 {

namespace {

// The value of each alphabet character, -1 for every other byte ("=" included: padding is handled apart).
constexpr std::array<qint8, 256> sextets = [] {
    std::array<qint8, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 26; ++i) {
        table[size_t('A' + i)] = qint8(i);
        table[size_t('a' + i)] = qint8(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        table[size_t('0' + i)] = qint8(52 + i);
    table[size_t('+')] = 62;
    table[size_t('/')] = 63;
    return table;
}();

int sextetAt(QStringView text, qsizetype i)
{
    const char16_t unit = text[i].unicode();
    return unit < 256 ? sextets[unit] : -1;
}

int sextetAt(QByteArrayView text, qsizetype i)
{
    return sextets[uchar(text[i])];
}

// One pass over the text: page images of several megabytes are decoded on the interface's thread.
template <typename View> std::optional<QByteArray> decodeChecked(View text)
{
    const qsizetype length = text.size();
    if (length % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (length > 0 && text[length - 1] == '=') {
        padding = 1;
        if (text[length - 2] == '=')
            padding = 2;
    }
    QByteArray bytes(length / 4 * 3 - padding, Qt::Uninitialized);
    char *out = bytes.data();
    const qsizetype whole = length - (padding > 0 ? 4 : 0);
    for (qsizetype i = 0; i < whole; i += 4) {
        const int a = sextetAt(text, i), b = sextetAt(text, i + 1), c = sextetAt(text, i + 2),
                  d = sextetAt(text, i + 3);
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        *out++ = char(group >> 16);
        *out++ = char(group >> 8);
        *out++ = char(group);
    }
    if (padding == 0)
        return bytes;
    const int a = sextetAt(text, whole), b = sextetAt(text, whole + 1);
    const int c = padding == 1 ? sextetAt(text, whole + 2) : 0;
    if ((a | b | c) < 0)
        return std::nullopt;
    // The bits that the last character carries beyond the final byte must be zero: "YR==" is not "YQ==".
    if ((padding == 2 && (b & 0x0F)) || (padding == 1 && (c & 0x03)))
        return std::nullopt;
    const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6;
    *out++ = char(group >> 16);
    if (padding == 1)
        *out++ = char(group >> 8);
    return bytes;
}

} // namespace

std::optional<QByteArray> decode(QStringView text)
{
    return decodeChecked(text);
}

std::optional<QByteArray> decode(QByteArrayView text)
{
    return decodeChecked(text);
}

QString encode(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toBase64(QByteArray::Base64Encoding));
}

} // namespace ZuzodozizOrir::Base64
