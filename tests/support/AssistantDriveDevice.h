#pragma once

// One computer of an account's encrypted assistant history, played by the assistant-drive-device program
// (tests/support/assistant-drive-device.cpp) under a Secret Service of its own: its folder is its home
// across runs, the signed-in session goes in on standard input. What the end-to-end tests of the Drive
// synchronisation and of Ask Tarsel share.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace TestSupport {

// How one run of the program ended: its exit status, its JSON line and what it wrote to standard error.
struct DriveDeviceOutcome {
    static constexpr int killedStatus = 128 + 9;

    int status = -1;
    nlohmann::json json;
    QByteArray errorOutput;

    bool killed() const { return status == killedStatus; }
    std::string describe() const
    {
        return "status " + std::to_string(status) + ": " + (json.is_null() ? std::string() : json.dump()) +
               "\n" + errorOutput.toStdString();
    }
};

// The Secret Service of one computer (with-secret-service.sh with the computer's folder as its home),
// started at the computer's first run and kept for the later ones, as a computer's own outlives the app's
// runs: starting a session bus and gnome-keyring for every run cost each run about half a second.
class SecretServiceHost {
public:
    SecretServiceHost(QString withSecretService, QString folder)
        : m_withSecretService(std::move(withSecretService))
        , m_folder(std::move(folder))
    {
    }
    SecretServiceHost(const SecretServiceHost &) = delete;
    SecretServiceHost &operator=(const SecretServiceHost &) = delete;
    ~SecretServiceHost()
    {
        // The host waits for its standard input to end; its bus and keyring end with it.
        m_process.closeWriteChannel();
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(10'000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The variables that put a program on this computer's Secret Service; nothing when it could not be
    // started (a run then goes through the script itself, which says why).
    std::optional<QProcessEnvironment> environment()
    {
        if (!m_started) {
            m_started = true;
            start();
        }
        return m_environment;
    }

private:
    void start()
    {
        QProcessEnvironment outer = QProcessEnvironment::systemEnvironment();
        outer.insert(QStringLiteral("TARSEL_SECRET_SERVICE_HOME"), m_folder);
        m_process.setProcessEnvironment(outer);
        m_process.start(m_withSecretService, {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                              QStringLiteral("env; echo --ready--; exec cat >/dev/null")});
        QByteArray output;
        while (!output.contains("--ready--\n") && m_process.waitForReadyRead(60'000))
            output += m_process.readAllStandardOutput();
        if (!output.contains("--ready--\n"))
            return;
        QProcessEnvironment inner = QProcessEnvironment::systemEnvironment();
        inner.remove(QStringLiteral("TARSEL_SECRET_SERVICE_HOME"));
        for (const QByteArray &line : output.split('\n')) {
            const qsizetype equals = line.indexOf('=');
            const QString name = QString::fromUtf8(line.left(equals));
            if (equals > 0 && (name == QLatin1String("HOME") || name.startsWith(QLatin1String("XDG_")) ||
                               name == QLatin1String("DBUS_SESSION_BUS_ADDRESS")))
                inner.insert(name, QString::fromUtf8(line.mid(equals + 1)));
        }
        if (inner.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
            m_environment = inner;
    }

    QString m_withSecretService;
    QString m_folder;
    QProcess m_process;
    bool m_started = false;
    std::optional<QProcessEnvironment> m_environment;
};

class DriveDevice {
public:
    // `program` is the device program, `withSecretService` tests/support/with-secret-service.sh, `session`
    // the account as the app saves it. Copies are the same computer, with the same Secret Service.
    DriveDevice(QString program, QString withSecretService, const QString &folder, QByteArray session)
        : m_program(std::move(program))
        , m_withSecretService(std::move(withSecretService))
        , m_folder(folder)
        , m_session(std::move(session))
        , m_secretService(std::make_shared<SecretServiceHost>(m_withSecretService, m_folder))
    {
    }

    std::unique_ptr<QProcess> start(const QStringList &arguments, const QByteArray &secondLine = {}) const
    {
        auto process = std::make_unique<QProcess>();
        if (const std::optional<QProcessEnvironment> environment = m_secretService->environment()) {
            process->setProcessEnvironment(*environment);
            process->start(m_program, arguments);
        } else {
            QProcessEnvironment outer = QProcessEnvironment::systemEnvironment();
            outer.insert(QStringLiteral("TARSEL_SECRET_SERVICE_HOME"), m_folder);
            process->setProcessEnvironment(outer);
            process->start(m_withSecretService, QStringList{m_program} + arguments);
        }
        process->write(m_session + "\n");
        if (!secondLine.isEmpty())
            process->write(secondLine + "\n");
        process->closeWriteChannel();
        return process;
    }

    static DriveDeviceOutcome finish(QProcess &process)
    {
        DriveDeviceOutcome outcome;
        if (!process.waitForFinished(240'000)) {
            process.kill();
            process.waitForFinished();
        }
        // A run ended by a signal (the program kills itself where a test asks) reads as a shell has it.
        outcome.status =
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128 + process.exitCode();
        outcome.errorOutput = process.readAllStandardError();
        const QByteArray out = process.readAllStandardOutput().trimmed();
        if (!out.isEmpty()) {
            try {
                outcome.json = nlohmann::json::parse(out.toStdString());
            } catch (const std::exception &) {
                outcome.errorOutput += "\nnot JSON: " + out;
            }
        }
        return outcome;
    }

    DriveDeviceOutcome run(const QStringList &arguments, const QByteArray &secondLine = {}) const
    {
        const auto process = start(arguments, secondLine);
        return finish(*process);
    }

    // A command that must succeed; its JSON.
    nlohmann::json ok(const QStringList &arguments, const QByteArray &secondLine = {}) const
    {
        const DriveDeviceOutcome outcome = run(arguments, secondLine);
        EXPECT_EQ(outcome.status, 0) << arguments.join(u' ').toStdString() << " → " << outcome.describe();
        return outcome.json;
    }

    QString append(const QString &text) const
    {
        return QString::fromStdString(ok({QStringLiteral("append"), text}).value("eventId", std::string()));
    }

private:
    QString m_program;
    QString m_withSecretService;
    QString m_folder;
    QByteArray m_session;
    std::shared_ptr<SecretServiceHost> m_secretService;
};

// The "a/b/c" strings of a JSON array.
inline QStringList jsonStrings(const nlohmann::json &array)
{
    QStringList list;
    if (array.is_array()) {
        for (const auto &item : array)
            list.append(QString::fromStdString(item.get<std::string>()));
    }
    return list;
}

} // namespace TestSupport
