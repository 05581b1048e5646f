// The engines page keeps to the account it shows: a reply that arrives after another sign-in is dropped,
// and the page loads again for the new account while it is shown.
#include "TarselMac/Settings/EngineSetupSettingsView.h"
#include "ZuzodozizOrir/Async/Sleep.h"
#include "support/TaskRunner.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;

namespace {

// Answers with one row named after it, once `released` is set.
class HeldRows final : public EngineSetupTransport {
public:
    explicit HeldRows(QString id)
        : m_id(std::move(id))
    {
    }
    std::shared_ptr<bool> released = std::make_shared<bool>(false);
    std::shared_ptr<bool> answered = std::make_shared<bool>(false); // the caller has the rows
    QCoro::Task<QList<EngineSetupRow>> engineSetupRows() const override
    {
        return answer(m_id, released, answered);
    }

private:
    static QCoro::Task<QList<EngineSetupRow>> answer(QString id, std::shared_ptr<bool> released,
                                                     std::shared_ptr<bool> answered)
    {
        while (!*released)
            co_await ZuzodozizOrir::sleep(std::chrono::milliseconds(2));
        // The caller resumes with the rows as this returns, before any check of the test sees the mark.
        *answered = true;
        co_return QList<EngineSetupRow>{EngineSetupRow::fromJson(
            nlohmann::json::parse(QStringLiteral(R"({"instanceId":"%1","snapshot":{"state":"available"}})")
                                      .arg(id)
                                      .toStdString()))};
    }
    QString m_id;
};

ZerezuvAccount account(const char *origin)
{
    return {QString::fromLatin1(origin), QStringLiteral("c"), QStringLiteral("v"), std::nullopt};
}

} // namespace

TEST(EngineSetupSettingsView, AReplyForAnAccountNoLongerShownIsDropped)
{
    EngineSetupSettingsView view;
    view.show();
    auto first = std::make_shared<HeldRows>(QStringLiteral("first"));
    auto second = std::make_shared<HeldRows>(QStringLiteral("second"));
    view.setConnection(EngineSetupSettingsView::Connection{account("https://one.example.com"), first});
    // Signed in elsewhere while the first server has not answered: the page asks the new one.
    view.setConnection(EngineSetupSettingsView::Connection{account("http://127.0.0.1:8799"), second});
    *second->released = true;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !view.rows().isEmpty(); }));
    *first->released = true;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return *first->answered; }));
    ASSERT_EQ(view.rows().size(), 1);
    EXPECT_EQ(view.rows().front().instanceId, QStringLiteral("second"));
    EXPECT_TRUE(view.serverIsOnThisComputer());
}

// The page names the terminal this desktop opens, not a program this computer does not have; through the
// Debian alternatives' link it names what the link leads to.
TEST(EngineSetupSettingsView, TheIntroNamesTheTerminalThatOpens)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString real = folder.filePath(QStringLiteral("fancy-term.wrapper"));
    {
        QFile program(real);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
    }
    ASSERT_TRUE(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString link = folder.filePath(QStringLiteral("x-terminal-emulator"));
    ASSERT_TRUE(QFile::link(real, link));
    const QByteArray saved = qgetenv("TERMINAL");
    qputenv("TERMINAL", link.toLocal8Bit());
    EngineSetupSettingsView view;
    if (saved.isNull())
        qunsetenv("TERMINAL");
    else
        qputenv("TERMINAL", saved);
    const QLabel *intro = view.findChild<QLabel *>(QStringLiteral("engines-intro"));
    ASSERT_TRUE(intro);
    EXPECT_TRUE(intro->text().contains(u"opens your terminal (fancy-term); you paste it"_qs))
        << intro->text().toStdString();
    EXPECT_FALSE(intro->text().contains(u"Terminal"_qs));
}
