#pragma once

// One computer of an account's encrypted assistant history, played by the assistant-drive-device program
// (tests/support/assistant-drive-device.cpp) under a Secret Service of its own: its folder is its home
// across runs, the signed-in session goes in on standard input. What the end-to-end tests of the Drive
// synchronisation and of Ask Tarsel share.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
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

class DriveDevice {
public:
    // `program` is the device program, `withSecretService` tests/support/with-secret-service.sh, `session`
    // the account as the app saves it.
    DriveDevice(QString program, QString withSecretService, const QString &folder, QByteArray session)
        : m_program(std::move(program))
        , m_withSecretService(std::move(withSecretService))
        , m_folder(folder)
        , m_session(std::move(session))
    {
    }

    std::unique_ptr<QProcess> start(const QStringList &arguments, const QByteArray &secondLine = {}) const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TARSEL_SECRET_SERVICE_HOME"), m_folder);
        process->setProcessEnvironment(environment);
        process->start(m_withSecretService, QStringList{m_program} + arguments);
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
        outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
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
