#include "ZuzodozizOrir/Encoding/Base64.h"

namespace ZuzodozizOrir::Base64 {

namespace {

bool isAlphabet(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'/';
}

quint8 sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return quint8(c - 'A');
    if (c >= 'a' && c <= 'z')
        return quint8(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return quint8(c - '0' + 52);
    return c == '+' ? 62 : 63;
}

char16_t unitAt(QStringView text, qsizetype i)
{
    return text[i].unicode();
}

char16_t unitAt(QByteArrayView text, qsizetype i)
{
    return char16_t(uchar(text[i]));
}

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
    QByteArray ascii;
    ascii.reserve(length);
    for (qsizetype i = 0; i < length - padding; ++i) {
        const char16_t c = unitAt(text, i);
        if (!isAlphabet(c))
            return std::nullopt;
        ascii.append(char(c));
    }
    // The bits that the last character carries beyond the final byte must be zero: "YR==" is not "YQ==".
    if (padding > 0) {
        const quint8 spareMask = padding == 2 ? 0x0F : 0x03;
        if (sextet(ascii.back()) & spareMask)
            return std::nullopt;
    }
    ascii.append(QByteArray(padding, '='));
    auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding |
                                                            QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return result.decoded;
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
