#include "ZuzodozizOrir/Encoding/Base64.h"

namespace ZuzodozizOrir::Base64 {

namespace {

bool isAlphabet(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'/';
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
