/*
 * Scans chat text with regular expressions for web addresses and file paths and turns the matches
 * into credited deliverables. For each teammate text message, extract asks for its candidates,
 * through the cache when one is given, then drops repeated locations and adds the sender, thread,
 * message and time. Candidates depend on the text alone, which is why they can be cached by text
 * and shared between messages. The patterns are compiled once and shared by every scan.
 */
#include "TarselMacCore/Deliverables/DeliverableExtractor.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace TarselMacCore {

namespace {

using ZuzodozizOrir::Message;

// The member initialisers build the sets and patterns, then the constructor fills fileExtensions
// and checks each pattern. A pattern that does not compile ends the program at first use instead
// of silently matching nothing.
struct Patterns {
    // Report extensions, and every extension a file may have.
    QSet<QString> reportExtensions{"md",  "pdf",  "docx", "doc", "html", "pages",
                                   "key", "pptx", "xlsx", "csv", "rtf"};
    QSet<QString> fileExtensions;
    QRegularExpression url{QStringLiteral(R"(https?://[^\s<>()\[\]`"']+)")};
    // A path starts after white space, a line's start, a backtick or "(", optionally as a file URL, under a
    // top folder where people keep work (macOS' and this system's home, temporary and shared folders).
    QRegularExpression path{
        QStringLiteral(R"((?<=\s|^|`|\()(?:file://)?(/(?:Users|Volumes|tmp|private|var|opt|home|root|srv|)"
                       R"(mnt|media)/[^\s`'"<>()]+))"),
        QRegularExpression::MultilineOption};
    QRegularExpression pullRequest{QStringLiteral(R"(\Ahttps://github\.com/([^/]+)/([^/]+)/pull/([0-9]+))")};

    Patterns()
    {
        // Report extensions are a subset of the file extensions, so one lookup accepts a path and
        // a second decides whether it is a report.
        fileExtensions = reportExtensions;
        for (const char *extension : {"txt", "json", "png", "jpg", "jpeg", "gif", "svg", "mp4", "mov", "zip",
                                      "swift", "ts", "tsx", "js", "py", "sh", "yaml", "yml", "log"})
            fileExtensions.insert(QString::fromLatin1(extension));
        for (const QRegularExpression *pattern : {&url, &path, &pullRequest}) {
            if (!pattern->isValid())
                qFatal("deliverable pattern does not compile: %s", qPrintable(pattern->errorString()));
            pattern->optimize();
        }
    }
};

const Patterns &patterns()
{
    static const Patterns built; // thread-safe on first use
    return built;
}

QString trimmedPunctuation(QString text)
{
    static const QString trailing = QStringLiteral(".,;:!?*_");
    while (!text.isEmpty() && trailing.contains(text.back()))
        text.chop(1);
    return text;
}

// Percent escapes decoded as UTF-8; nothing when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString &text)
{
    if (!text.contains(u'%'))
        return text;
    const QByteArray utf8 = text.toUtf8();
    // Escapes are gathered as bytes and decoded together, because one character may span several:
    // "%C3%A9" gives the bytes C3 A9, which are a single "é".
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // Both digits must exist and be hexadecimal, so "50%" and "%4" at the end are refused.
        if (i + 2 >= utf8.size() || !isxdigit(uchar(utf8[i + 1])) || !isxdigit(uchar(utf8[i + 2])))
            return std::nullopt;
        bytes.append(char(QByteArray(utf8.constData() + i + 1, 2).toInt(nullptr, 16)));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// The last component of a path, without a trailing "/".
QString lastComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path == QStringLiteral("/"))
        return path;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The lower-cased text after the last dot: "Plan.PDF" gives "pdf". A leading dot alone (".log") or
// a final dot ("notes.") gives no extension.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

std::optional<QUrl> webAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

// The returned reference points into the hash, so it holds only until the next call, which may
// insert or clear. Clearing happens before an insertion once 50000 texts are held, so the count
// never passes that number.
const QList<DeliverableCandidate> &DeliverableCandidateCache::candidates(const QString &text)
{
    auto found = m_byText.constFind(text);
    if (found != m_byText.constEnd())
        return *found;
    if (m_byText.size() >= 50000)
        m_byText.clear();
    return *m_byText.insert(text, DeliverableExtractor::candidates(text));
}

namespace DeliverableExtractor {

QString linkTitle(const QString &address)
{
    const std::optional<QUrl> url = webAddress(address);
    if (!url)
        return address;
    const QString last = lastComponent(url->path());
    if (last.isEmpty() || last == QStringLiteral("/"))
        return url->host();
    return url->host() + QStringLiteral(" · ") + last;
}

QList<DeliverableCandidate> candidates(const QString &text)
{
    const Patterns &p = patterns();
    QList<DeliverableCandidate> found;
    for (auto it = p.url.globalMatch(text); it.hasNext();) {
        const QString address = trimmedPunctuation(it.next().captured(0));
        const std::optional<QUrl> url = webAddress(address);
        if (!url)
            continue;
        const QRegularExpressionMatch pr = p.pullRequest.match(address);
        if (pr.hasMatch() && pr.hasCaptured(2) && pr.hasCaptured(3)) {
            found.append({Deliverable::Kind::pullRequest, pr.captured(0),
                          pr.captured(2) + QStringLiteral(" #") + pr.captured(3)});
            continue;
        }
        const bool report = p.reportExtensions.contains(extensionOf(lastComponent(url->path())));
        found.append(
            {report ? Deliverable::Kind::report : Deliverable::Kind::link, address, linkTitle(address)});
    }
    for (auto it = p.path.globalMatch(text); it.hasNext();) {
        const std::optional<QString> path = percentDecoded(trimmedPunctuation(it.next().captured(1)));
        if (!path || path->isEmpty() || path->contains(QStringLiteral("/../")))
            continue;
        const QString name = lastComponent(*path);
        const QString extension = extensionOf(name);
        // Without a known extension a path is ignored, which leaves out folders and most paths
        // mentioned in passing.
        if (name.isEmpty() || !p.fileExtensions.contains(extension))
            continue;
        found.append(
            {p.reportExtensions.contains(extension) ? Deliverable::Kind::report : Deliverable::Kind::file,
             *path, name});
    }
    return found;
}

QList<Deliverable> extract(const QList<Message> &messages, const QString &botId, const QString &botName,
                           const QString &threadId, DeliverableCandidateCache *cache)
{
    // Keyed by location alone, so within one conversation a second sender naming the same place
    // gets no entry.
    QSet<QString> seen;
    QList<Deliverable> result;
    for (const Message &message : messages) {
        if (message.role != Message::Role::bot || message.kind != Message::Kind::text || !message.text ||
            message.text->isEmpty())
            continue;
        // Held as a list of its own, not a reference into the cache, so a later change to the
        // cache cannot affect this loop.
        const QList<DeliverableCandidate> scanned =
            cache ? cache->candidates(*message.text) : candidates(*message.text);
        for (const DeliverableCandidate &candidate : scanned) {
            if (seen.contains(candidate.location))
                continue;
            seen.insert(candidate.location);
            result.append({candidate.kind, candidate.location, candidate.title,
                           message.from ? message.from->botId : botId,
                           message.from ? message.from->name : botName, threadId, message.id, message.at});
        }
    }
    return result;
}

} // namespace DeliverableExtractor

} // namespace TarselMacCore
