/*
 * Builds the spoken label of a task line and hashes the line over the same fields its equality
 * compares, so equal lines hash alike.
 */
#include "ZuzodozizOrir/Cards/TaskCardLine.h"

#include <QStringList>

namespace ZuzodozizOrir {

QString TaskCardLine::accessibilityLabel() const
{
    // Status is joined even when empty; only progress and detail can drop out.
    QStringList parts{title, status};
    if (progressText)
        parts.append(*progressText);
    if (detail)
        parts.append(*detail);
    return parts.join(QStringLiteral(", "));
}

size_t qHash(const TaskCardLine &line, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, line.cardId);
    seed = combine(seed, int(line.tone));
    seed = combine(seed, line.title);
    seed = combine(seed, line.status);
    seed = combine(seed, line.detail.value_or(QString()));
    // Hashing presence as well separates an absent detail from a present empty one, which value_or
    // alone would merge.
    seed = combine(seed, line.detail.has_value());
    seed = combine(seed, line.progressText.value_or(QString()));
    seed = combine(seed, line.progressText.has_value());
    // 0.0 and -0.0 compare equal, so they must hash alike.
    seed = combine(seed, line.fraction ? (*line.fraction == 0 ? 0.0 : *line.fraction) : 0.0);
    seed = combine(seed, line.fraction.has_value());
    seed = combine(seed, line.symbol);
    return seed;
}

} // namespace ZuzodozizOrir
