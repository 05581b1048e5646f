#pragma once

// The real local server for end-to-end tests: the built program under Node on loopback ports it picks
// itself, with the data folder and settings a test gives it.

#include "support/TaskRunner.h"

#include "support/RequiredTools.h"
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace EndToEnd {

inline QString repoRoot()
{
    return QDir(QStringLiteral(TARSEL_TEST_DATA_DIR "/../..")).canonicalPath();
}

// The server's settings that leave it without any model provider, so that no key of this machine reaches it.
inline QList<QPair<QString, QString>> withoutModelProviders()
{
    return {{QStringLiteral("OPENAI_API_KEY"), QString()},
            {QStringLiteral("ANTHROPIC_API_KEY"), QString()},
            {QStringLiteral("ZUV_LOCAL_MODEL_URL"), QString()}};
}

class LocalServerProcess {
public:
    LocalServerProcess() = default;
    LocalServerProcess(const LocalServerProcess &) = delete;
    LocalServerProcess &operator=(const LocalServerProcess &) = delete;
    ~LocalServerProcess() { stop(); }

    // Node on the PATH and the built server; without them the end-to-end tests cannot run.
    static QString node() { return QStandardPaths::findExecutable(QStringLiteral("node")); }
    static QString entry() { return repoRoot() + QStringLiteral("/dist-server/index.js"); }
    static bool available() { return !node().isEmpty() && QFileInfo::exists(entry()); }
    // The variables that point the server's model calls at a scripted provider on loopback, and at
    // nothing else.
    static QList<QPair<QString, QString>> scriptedProvider(const QString &providerOrigin)
    {
        return {{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-end-to-end")},
                {QStringLiteral("OPENAI_BASE_URL"), providerOrigin + QStringLiteral("/v1")},
                {QStringLiteral("ANTHROPIC_API_KEY"), QString()},
                {QStringLiteral("ZUV_LOCAL_MODEL_URL"), QString()}};
    }
    static const char *unavailableReason() { return "node or dist-server is missing (run npm run build)"; }

    // Starts the server with `dataDir` and the extra variables (which replace inherited ones), and waits
    // until it says where it listens. The server binds port 0 itself (and its webhook listener too): a port
    // probed free here and bound later by the server can be taken by another test in between. Returns an
    // empty text once it runs, else what went wrong with everything it wrote.
    QString start(const QString &dataDir, const QList<QPair<QString, QString>> &environment = {})
    {
        m_port = 0;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZUV_PORT"), QStringLiteral("0"));
        env.insert(QStringLiteral("ZUV_DATA_DIR"), dataDir);
        for (const auto &[name, value] : environment)
            env.insert(name, value);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(repoRoot());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_output.clear();
        m_process.start(node(), {entry()});
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("node did not start: ") + m_process.errorString();
        static const QRegularExpression listening(
            QStringLiteral("\\[server\\] listening on http://[^\\s]*:(\\d+)\\s"));
        QRegularExpressionMatch match;
        TestSupport::waitUntil(
            [&] {
                match = listening.match(QString::fromUtf8(output()));
                return match.hasMatch() || m_process.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(15));
        if (!match.hasMatch() || m_process.state() != QProcess::Running)
            return QStringLiteral("the server did not come up:\n") + QString::fromUtf8(output());
        m_port = match.captured(1).toUShort();
        m_origin = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
        return {};
    }

    // `start` with a data folder of its own in a temporary folder that goes with this object.
    QString startFresh(const QList<QPair<QString, QString>> &environment = withoutModelProviders())
    {
        if (!m_dataRoot.isValid())
            return QStringLiteral("no temporary folder");
        return start(m_dataRoot.filePath(QStringLiteral("data")), environment);
    }

    // A path in the temporary folder of `startFresh` (its data folder is "data").
    QString temporaryPath(const QString &name) const { return m_dataRoot.filePath(name); }

    quint16 port() const { return m_port; }
    const QString &origin() const { return m_origin; }
    QProcess &process() { return m_process; }

    // Everything the server wrote so far.
    const QByteArray &output()
    {
        m_output += m_process.readAll();
        return m_output;
    }

    // SIGTERM, and SIGKILL if it is still there after 5 seconds.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
        output();
    }

private:
    QTemporaryDir m_dataRoot;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
    QString m_origin;
};

} // namespace EndToEnd

// Skips the test when Node or the built server is missing; under CI or where scripts/install-deps ran, that
// fails it instead.
#define TARSEL_REQUIRE_LOCAL_SERVER()                                                                        \
    if (!EndToEnd::LocalServerProcess::available()) {                                                        \
        if (TestSupport::toolsMustBePresent())                                                               \
            FAIL() << EndToEnd::LocalServerProcess::unavailableReason();                                     \
        GTEST_SKIP() << EndToEnd::LocalServerProcess::unavailableReason();                                   \
    }
