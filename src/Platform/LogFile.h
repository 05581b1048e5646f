#pragma once

#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <memory>

class QFile;

namespace Platform {

// The application's log on disk, for a user to send when something went wrong: every Qt message (the
// local server's copied lines "[server] ..." included) as one line with its UTC time and level, appended
// to "tarsel.log" in the state folder. The file is private to the user; at `maximumBytes` it is rotated
// to "tarsel.log.1" and so on, keeping `keptFiles` old files. Messages are meant to carry no secret; as a
// second line of defence, values after "Bearer ", "password", "token", "secret", "apiKey" and "cookie" are
// masked before they are written.
class LogFile {
public:
    static constexpr qint64 defaultMaximumBytes = 2 * 1024 * 1024;
    static constexpr int keptFiles = 3;

    explicit LogFile(QString folder, qint64 maximumBytes = defaultMaximumBytes);
    ~LogFile();

    // The application's state folder (UserFolders::state).
    static QString defaultFolder(const QString &xdgStateHome, const QString &home);
    static QString defaultFolder();

    QString filePath() const;
    // Appends one message; callable from any thread.
    void write(QtMsgType type, const QString &category, const QString &message);
    // The line as it is written (without the line end): time, level, category, masked message.
    static QString format(const QDateTime &time, QtMsgType type, const QString &category,
                          const QString &message);
    static QString mask(const QString &message);

    // Makes every Qt message of the process go to `log` as well as to where it went before.
    static void install(std::shared_ptr<LogFile> log);

private:
    void rotate();

    QString m_folder;
    qint64 m_maximumBytes;
    QMutex m_mutex;
    std::unique_ptr<QFile> m_file;
};

} // namespace Platform
