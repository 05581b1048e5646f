/*
 * Appends Qt's log messages to a size-limited file and keeps numbered older files beside it.
 * install() hooks handleMessage() into Qt, which passes each message to the installed log's
 * write() and then to the earlier handler. write() formats and masks the line before taking the
 * mutex, opens the file on first use and calls rotate() when the line would not fit. rotate()
 * takes no lock itself and relies on write() holding it.
 */
#include "Platform/LogFile.h"

#include "Platform/UserFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>

namespace Platform {

namespace {

std::shared_ptr<LogFile> &installedLog()
{
    static std::shared_ptr<LogFile> log;
    return log;
}

QtMessageHandler &previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (const std::shared_ptr<LogFile> log = installedLog())
        log->write(type, QString::fromLatin1(context.category ? context.category : "default"), message);
    if (QtMessageHandler previous = previousHandler())
        previous(type, context, message);
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARN";
    case QtCriticalMsg:
        return "ERROR";
    case QtFatalMsg:
        return "FATAL";
    }
    // Reached only by a value outside the cases above.
    return "INFO";
}

} // namespace

LogFile::LogFile(QString folder, qint64 maximumBytes)
    : m_folder(std::move(folder))
    , m_maximumBytes(maximumBytes)
{
}

LogFile::~LogFile() = default;

QString LogFile::defaultFolder(const QString &xdgStateHome, const QString &home)
{
    return UserFolders::state(xdgStateHome, home);
}

QString LogFile::defaultFolder()
{
    return defaultFolder(qEnvironmentVariable("XDG_STATE_HOME"), QDir::homePath());
}

QString LogFile::filePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("tarsel.log"));
}

QString LogFile::mask(const QString &message)
{
    static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[^\\s\"',;]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Keeps the name and separator and hides the value: "token=abc123 ok" becomes "token=[hidden]
    // ok".
    static const QRegularExpression pair(
        QStringLiteral("((?:password|passphrase|token|secret|api[_-]?key|cookie)[\"']?\\s*[:=]\\s*[\"']?)"
                       "[^\\s\"',;&}]+"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = message;
    // Bearer goes first. In "token: Bearer abc" the pair pattern would otherwise replace the word
    // "Bearer" and leave "abc" readable.
    masked.replace(bearer, QStringLiteral("\\1[hidden]"));
    masked.replace(pair, QStringLiteral("\\1[hidden]"));
    return masked;
}

QString LogFile::format(const QDateTime &time, QtMsgType type, const QString &category,
                        const QString &message)
{
    // Levels are padded to five characters, so the text after them lines up.
    QString line = time.toUTC().toString(Qt::ISODateWithMs) + u' ' +
                   QString::fromLatin1(levelName(type)).leftJustified(5) + u' ';
    if (category != QLatin1String("default"))
        line += category + QStringLiteral(": ");
    // One message, one line: a line end inside it cannot start a forged line.
    line += mask(message).replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
    return line;
}

void LogFile::write(QtMsgType type, const QString &category, const QString &message)
{
    const QByteArray line =
        (format(QDateTime::currentDateTimeUtc(), type, category, message) + u'\n').toUtf8();
    QMutexLocker lock(&m_mutex);
    if (!m_file) {
        if (!QDir().mkpath(m_folder))
            return;
        QFile::setPermissions(m_folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_file = std::make_unique<QFile>(filePath());
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::Append)) {
            // Dropping the file object makes the next write try to open it again.
            m_file.reset();
            return;
        }
        m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // With a limit of 100 and 90 bytes in the file, a 10-byte line still fits and an 11-byte line
    // rotates. An empty file takes a line of any length, since rotating would gain nothing.
    if (m_file->size() > 0 && m_file->size() + line.size() > m_maximumBytes)
        rotate();
    // rotate() leaves no file when reopening fails.
    if (!m_file)
        return;
    m_file->write(line);
    m_file->flush();
}

void LogFile::rotate()
{
    m_file->close();
    const QString base = filePath();
    QFile::remove(base + u'.' + QString::number(keptFiles));
    // Runs from the highest number down because QFile::rename() does not overwrite: each target
    // name was freed by the step before. If keptFiles were 3, .3 is removed, .2 becomes .3, then
    // .1 becomes .2.
    for (int n = keptFiles - 1; n >= 1; --n)
        QFile::rename(base + u'.' + QString::number(n), base + u'.' + QString::number(n + 1));
    QFile::rename(base, base + QStringLiteral(".1"));
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_file.reset();
        return;
    }
    m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void LogFile::install(std::shared_ptr<LogFile> log)
{
    installedLog() = std::move(log);
    QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    // A second install() gets handleMessage itself back; storing that would make it call itself
    // without end.
    if (previous != handleMessage)
        previousHandler() = previous;
}

} // namespace Platform
