/*
 * Decides how a file the user attaches reaches the server, and turns a draft with its attachments
 * into one message text. The choice rests on the file's name and size and on where the server
 * runs: an image is uploaded, small text goes inline, other files go as a path or are refused with
 * a sentence for the user. Composing later visits the variant inside each attachment and writes
 * one element for it. The functions share constants but no changing state, so they need no order
 * of calls.
 */
#include "TarselMacCore/Composer/AttachmentRules.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QMimeDatabase>
#include <QStringList>
#include <QUrl>

namespace TarselMacCore::AttachmentRules {

// The comparison is exact, so the caller lowers the extension first, as plan() does; "PNG" would
// give nothing.
std::optional<QString> imageMime(const QString &extension)
{
    if (extension == u"png")
        return QStringLiteral("image/png");
    if (extension == u"jpg" || extension == u"jpeg")
        return QStringLiteral("image/jpeg");
    if (extension == u"gif")
        return QStringLiteral("image/gif");
    if (extension == u"webp")
        return QStringLiteral("image/webp");
    return std::nullopt;
}

bool isImageMime(const QString &mime)
{
    // Four extensions cover the table because "jpeg" shares its type with "jpg". A new type in
    // imageMime() must be listed here too, or the upload client refuses it.
    for (const char *extension : {"png", "jpg", "gif", "webp"}) {
        if (imageMime(QString::fromLatin1(extension)) == mime)
            return true;
    }
    return false;
}

Plan plan(const QString &name, qint64 size, bool serverIsOnThisComputer)
{
    // Only the part after the last dot counts: "scan.old.PNG" gives "png", while "Makefile" and
    // "notes." give an empty extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (const auto mime = imageMime(extension)) {
        // An image is settled in this branch either way: one that is too large is refused even
        // when the server is local and could read its path. The limit itself still passes,
        // 10,485,760 bytes but not one more.
        if (size <= maxImageBytes)
            return Plan::uploadImage(*mime);
        return Plan::reject(name + QStringLiteral(" is over the ") + QString::number(10.0, 'f', 1) +
                            QStringLiteral(" MB image limit."));
    }
    // Larger text falls through to the checks below: a .txt of 600,000 bytes goes as a path to a
    // local server and is refused for a hosted one.
    if (isText(extension) && size <= maxInlineTextBytes)
        return Plan::inlineText();
    if (serverIsOnThisComputer)
        return Plan::path();
    // The figure is written out by hand, as in the image sentence above, so it must change
    // together with maxInlineTextBytes (524,288 / 1024 = 512.0).
    return Plan::reject(
        name + QStringLiteral(" can\u2019t be sent to a hosted server. Attach images, or text files up to ") +
        QString::number(512.0, 'f', 1) + QStringLiteral(" KB."));
}

bool isText(const QString &extension)
{
    static const QStringList fixed = {u"md"_qs,  u"txt"_qs,  u"json"_qs, u"csv"_qs,  u"log"_qs, u"yaml"_qs,
                                      u"yml"_qs, u"toml"_qs, u"xml"_qs,  u"html"_qs, u"css"_qs, u"swift"_qs,
                                      u"ts"_qs,  u"tsx"_qs,  u"js"_qs,   u"mjs"_qs,  u"py"_qs,  u"rb"_qs,
                                      u"go"_qs,  u"rs"_qs,   u"sh"_qs,   u"sql"_qs,  u"c"_qs,   u"h"_qs,
                                      u"m"_qs,   u"java"_qs, u"kt"_qs};
    if (fixed.contains(extension))
        return true;
    if (extension.isEmpty())
        return false;
    // Asked by name only: the file's content is never read for this.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    // An unknown extension yields the database's default type, which says nothing about the
    // content, so it does not count as text.
    if (!type.isValid() || type.isDefault())
        return false;
    // inherits() is also true for the type itself and follows its parent types, so formats derived
    // from plain text are accepted without being listed.
    return type.inherits(QStringLiteral("text/plain")) || type.inherits(QStringLiteral("application/json"));
}

bool serverIsOnThisComputer(const QString &origin)
{
    const QUrl url(origin);
    // An origin without a scheme, such as plain "localhost", parses as a path with no host and so
    // counts as hosted.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString host = url.host().toLower();
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1" || host == u"[::1]";
}

QString size(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    // The units are powers of 1024, with one decimal: 1,023 gives "1023 B" and 2,621,440 gives
    // "2.5 MB".
    if (bytes < 1'048'576)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1'048'576.0, 'f', 1) + QStringLiteral(" MB");
}

QString label(const ComposerAttachment &attachment)
{
    static const QString dot = QStringLiteral(" \u00B7 ");
    if (const auto *paste = std::get_if<ComposerAttachment::Paste>(&attachment.content)) {
        // Line breaks plus one: "a\nb" is 2 lines, and a trailing break counts as one more. The
        // size is that of the UTF-8 bytes, not of the characters.
        const qsizetype lines = paste->text.count(u'\n') + 1;
        return QStringLiteral("Pasted") + dot + QString::number(lines) + QStringLiteral(" lines, ") +
               size(paste->text.toUtf8().size());
    }
    if (const auto *file = std::get_if<ComposerAttachment::File>(&attachment.content))
        return file->name + dot + size(file->size);
    // Image is the one alternative left here; std::get would throw for a new one, which needs its
    // own branch above.
    const auto &image = std::get<ComposerAttachment::Image>(attachment.content);
    return image.name + dot + size(image.size);
}

QString escapeAttribute(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'"', QStringLiteral("&quot;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    // Raw tabs and line breaks in an attribute are read as spaces by an XML parser; as character
    // references they survive.
    escaped.replace(u'\t', QStringLiteral("&#9;"));
    escaped.replace(u'\r', QStringLiteral("&#13;"));
    escaped.replace(u'\n', QStringLiteral("&#10;"));
    return escaped;
}

namespace {

// Holds one overload for each alternative of the attachment's content; std::visit does not compile
// if one is missing. The index is used by pastes alone.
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
    // A draft of nothing but white space adds no piece, so the message then begins with the first
    // attachment.
    if (!trimmed.isEmpty())
        pieces.append(trimmed);
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        // The number is the place among all attachments, not among pastes: a paste after one file
        // gets index 2.
        const QString piece = std::visit(PieceWriter{int(i) + 1}, attachments.at(i).content);
        if (!piece.isEmpty())
            pieces.append(piece);
    }
    return pieces.join(QStringLiteral("\n\n"));
}

} // namespace TarselMacCore::AttachmentRules
