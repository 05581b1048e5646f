// The application started as a user starts it, inside scripts/with-keyring on a session without a bus: its
// window shows, its local server answers with the pid of the application's own child, and quitting leaves
// no server behind.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/RequiredTools.h"
#include <csignal>

namespace {

using TestSupport::waitUntil;

// The pid that "/api/health" on the application's port reports, or none.
std::optional<qint64> healthPid(QNetworkAccessManager &network)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:8799/api/health")));
    request.setTransferTimeout(2000);
    QNetworkReply *reply = network.get(request);
    waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(5));
    reply->deleteLater();
    if (!reply->isFinished() || reply->error() != QNetworkReply::NoError)
        return std::nullopt;
    const QByteArray body = reply->readAll();
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_object() || !json.contains("pid") || !json["pid"].is_number_integer())
        return std::nullopt;
    return json["pid"].get<qint64>();
}

qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid ...": the name may hold spaces, so read after its closing parenthesis.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

TEST(TarselMacAppWindow, startsItsServerShowsItsWindowAndQuitsWithoutLeavingTheServer)
{
    const QString source = QStringLiteral(TARSEL_SOURCE_DIR);
    const bool ci = TestSupport::toolsMustBePresent();
    if (!QFile::exists(source + QStringLiteral("/dist-server/index.js"))) {
        if (ci)
            FAIL() << "dist-server is not built";
        GTEST_SKIP() << "dist-server is not built (npm run build)";
    }

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("TARSEL_REPO_ROOT"), source);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.setStandardInputFile(QProcess::nullDevice());
    app.start(source + QStringLiteral("/scripts/with-keyring"), {QStringLiteral(TARSEL_MAC_PATH)});
    ASSERT_TRUE(app.waitForStarted());
    QString output;
    QObject::connect(&app, &QProcess::readyRead, [&] { output += QString::fromUtf8(app.readAll()); });

    QNetworkAccessManager network;
    std::optional<qint64> server;
    ASSERT_TRUE(waitUntil(
        [&] {
            server = healthPid(network);
            return server.has_value();
        },
        std::chrono::seconds(60)))
        << output.toStdString();
    const qint64 application = parentOf(*server);
    EXPECT_TRUE(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(application))
                    .endsWith(QStringLiteral("/TarselMac")))
        << "the server is the application's own child";

    // What the display shows once the window is up: it covers a good part of the dark, empty display.
    const auto litPoints = [](const QImage &image) {
        int lit = 0;
        for (int y = 0; y < image.height(); y += 8)
            for (int x = 0; x < image.width(); x += 8)
                lit += qGray(image.pixel(x, y)) > 128;
        return lit;
    };
    QImage screen;
    EXPECT_TRUE(waitUntil(
        [&] {
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return litPoints(screen) > 1000;
        },
        std::chrono::seconds(30)));
    const QString folder = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        screen.save(QDir(folder).filePath(QStringLiteral("app-started.png")));
    }
    EXPECT_GT(litPoints(screen), 1000) << "a window covers the display";

    // Quitting (here through SIGTERM) stops the server first.
    ASSERT_EQ(::kill(pid_t(application), SIGTERM), 0);
    ASSERT_TRUE(app.waitForFinished(30000)) << output.toStdString();
    EXPECT_EQ(::kill(pid_t(*server), 0), -1) << "the server is gone";
    EXPECT_FALSE(healthPid(network).has_value());
    EXPECT_TRUE(output.contains(QStringLiteral("spawned server pid=%1").arg(*server)))
        << output.toStdString();
}

} // namespace
