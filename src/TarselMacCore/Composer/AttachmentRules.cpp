#include "TarselMacCore/Composer/AttachmentRules.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QStringList>

namespace TarselMacCore::AttachmentRules {

QString escapeAttribute(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'"', QStringLiteral("&quot;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    escaped.replace(u'\t', QStringLiteral("&#9;"));
    escaped.replace(u'\r', QStringLiteral("&#13;"));
    escaped.replace(u'\n', QStringLiteral("&#10;"));
    return escaped;
}

namespace {

struct PieceWriter {
    int index;
    QString operator()(const ComposerAttachment::File &file) const
    {
        return QStringLiteral("<attached-file path=\"") + escapeAttribute(file.path) +
               QStringLiteral("\" />");
    }
    QString operator()(const ComposerAttachment::Image &image) const
    {
        return QStringLiteral("<attached-image path=\"") + escapeAttribute(image.path) +
               QStringLiteral("\" />");
    }
    QString operator()(const ComposerAttachment::Paste &paste) const
    {
        return QStringLiteral("<pasted-text index=\"") + QString::number(index) + QStringLiteral("\">\n") +
               paste.text + QStringLiteral("\n</pasted-text>");
    }
};

} // namespace

QString compose(const QString &draft, const QList<ComposerAttachment> &attachments)
{
    QStringList pieces;
    const QString trimmed = ZuzodozizOrir::UnicodeText::trimmed(draft);
    if (!trimmed.isEmpty())
        pieces.append(trimmed);
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        const QString piece = std::visit(PieceWriter{int(i) + 1}, attachments.at(i).content);
        if (!piece.isEmpty())
            pieces.append(piece);
    }
    return pieces.join(QStringLiteral("\n\n"));
}

} // namespace TarselMacCore::AttachmentRules
