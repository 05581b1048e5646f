/*
 * Builds the decode errors and the text they show. The factories fill in kind and description with
 * an empty path; as the error leaves nested reads, the prepending methods return copies whose path
 * has grown by one step at the front.
 */
#include "ZuzodozizOrir/Json/DecodingError.h"

namespace ZuzodozizOrir {

DecodingError::DecodingError(Kind kind, QString description, QString path)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_path(std::move(path))
{
    // what() is noexcept and hands out a pointer, so its UTF-8 text is made here and kept in the
    // object. The path must be set by now, as message() reads it.
    refreshWhat();
}

DecodingError DecodingError::keyNotFound(std::string_view key)
{
    return DecodingError(Kind::keyNotFound, QStringLiteral("No value associated with key \"") +
                                                QString::fromUtf8(key.data(), qsizetype(key.size())) +
                                                QStringLiteral("\"."));
}

DecodingError DecodingError::valueNotFound(QStringView expected)
{
    return DecodingError(Kind::valueNotFound,
                         QStringLiteral("Expected ") + expected + QStringLiteral(" but found null instead."));
}

DecodingError DecodingError::typeMismatch(QStringView expected, QStringView found)
{
    return DecodingError(Kind::typeMismatch, QStringLiteral("Expected ") + expected +
                                                 QStringLiteral(" but found ") + found +
                                                 QStringLiteral(" instead."));
}

DecodingError DecodingError::dataCorrupted(QString description)
{
    return DecodingError(Kind::dataCorrupted, std::move(description));
}

QString DecodingError::message() const
{
    if (m_path.isEmpty())
        return m_description;
    return m_path + QStringLiteral(": ") + m_description;
}

// A key is joined with a dot, except before a bracket: "bots" in front of "[2].name" gives
// "bots[2].name", and "model" in front of an empty path stays "model".
DecodingError DecodingError::prependingKey(std::string_view key) const
{
    QString head = QString::fromUtf8(key.data(), qsizetype(key.size()));
    if (m_path.isEmpty())
        return DecodingError(m_kind, m_description, head);
    if (m_path.startsWith(QLatin1Char('[')))
        return DecodingError(m_kind, m_description, head + m_path);
    return DecodingError(m_kind, m_description, head + QLatin1Char('.') + m_path);
}

// Index 2 in front of "name" gives "[2].name"; lists inside lists follow without a dot, as in
// "[1][2]".
DecodingError DecodingError::prependingIndex(qsizetype index) const
{
    const QString head = QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
    if (m_path.isEmpty() || m_path.startsWith(QLatin1Char('[')))
        return DecodingError(m_kind, m_description, head + m_path);
    return DecodingError(m_kind, m_description, head + QLatin1Char('.') + m_path);
}

void DecodingError::refreshWhat()
{
    m_what = message().toStdString();
}

} // namespace ZuzodozizOrir
