// The vault section in the Local server tab, in a real window over a fake vault, used as a person would:
// the note while signed out or on a server elsewhere, a vault of 25 files (20 rows), a backup chosen in the
// picker with its working row and outcome, a locked vault with everything disabled, and a refused account.
#include "../AccessibleTree.h"
#include "TarselMacCore/Vault/FakeVault.h"
#include "support/TaskRunner.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Settings/LocalServerSettingsView.h"
#include "TarselMac/Settings/VaultSection.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Vault/VaultModel.h"
#include "support/WindowStill.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using TestSupport::waitUntil;

namespace {

void shoot(QWidget &window, const QString &name)
{
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("Vault"));
    ASSERT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(folder.filePath(QStringLiteral("Vault/") + name + u".png"_qs)));
}

class ScriptedPicker final : public VaultPicker {
public:
    explicit ScriptedPicker(std::shared_ptr<QList<std::pair<bool, std::optional<QUrl>>>> script)
        : m_script(std::move(script))
    {
    }
    std::optional<QUrl> pick(bool directory, QWidget *) override
    {
        asked.append(directory);
        return m_script->isEmpty() ? std::nullopt : m_script->takeFirst().second;
    }
    QList<bool> asked;

private:
    std::shared_ptr<QList<std::pair<bool, std::optional<QUrl>>>> m_script;
};

QString text(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label && label->isVisible() ? label->text() : QString();
}

int visibleRows(VaultSection *section)
{
    int shown = 0;
    for (int index = 0; index < VaultSection::shownFiles; ++index) {
        auto *row = section->findChild<QWidget *>(QStringLiteral("vault-file-%1").arg(index));
        shown += row && row->isVisible() ? 1 : 0;
    }
    return shown;
}

} // namespace

TEST(VaultSectionWindowTest, TheVaultAsAPersonUsesIt)
{
    auto fake = std::make_shared<VaultTest::FakeVault>();
    fake->state->status = {true, true, 25, QStringLiteral("2026-03-20 10:00:00 UTC")};
    fake->state->files.clear();
    for (int n = 0; n < 25; ++n)
        fake->state->files.append({QStringLiteral("file-%1.txt").arg(n), n == 0 ? 1'500'000 : 1000 + n,
                                   QStringLiteral("2026-03-20 10:00:00 UTC")});

    LocalServerSettingsView window(nullptr);
    auto *section = window.findChild<VaultSection *>();
    ASSERT_TRUE(section);
    // The application's picker is the platform's dialog; this window gets a scripted one.
    auto script = std::make_shared<QList<std::pair<bool, std::optional<QUrl>>>>();
    auto *picker = new ScriptedPicker(script);
    auto *scripted = new VaultSection(std::unique_ptr<VaultPicker>(picker), &window);
    section->parentWidget()->layout()->replaceWidget(section, scripted);
    delete section;
    section = scripted;
    window.resize(620, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Signed out, then a server elsewhere: the note, and nothing asked.
    EXPECT_TRUE(
        text(section, "vault-note").contains(QStringLiteral("Sign in to the server on this computer")));
    section->setConnection(VaultSection::Connection{
        {QStringLiteral("https://tarsel.example"), QStringLiteral("c"), QStringLiteral("v"), {}}, fake});
    EXPECT_FALSE(text(section, "vault-note").isEmpty());
    EXPECT_TRUE(fake->state->calls->calls.isEmpty());
    shoot(window, QStringLiteral("signed-out"));

    // The server on this computer: loaded at once; 25 files, 20 rows.
    const ZerezuvAccount local{
        QStringLiteral("http://localhost:8799"), QStringLiteral("c"), QStringLiteral("v"), {}};
    section->setConnection(VaultSection::Connection{local, fake});
    ASSERT_TRUE(waitUntil([&] { return visibleRows(section) == 20; }));
    EXPECT_EQ(text(section, "vault-status"),
              QStringLiteral("25 files backed up · last backup 2026-03-20 10:00:00 UTC"));
    EXPECT_TRUE(text(section, "vault-note").isEmpty());
    // Where the files are kept: the server encrypts them into its own data folder on this computer.
    EXPECT_EQ(text(section, "vault-privacy"),
              QStringLiteral(
                  "Files are encrypted on this computer and stored in the server\u2019s data folder. The "
                  "passphrase stays in the server\u2019s environment; Tarsel never sends it."));
    auto *firstRow = section->findChild<QWidget *>(QStringLiteral("vault-file-0"));
    ASSERT_TRUE(firstRow);
    bool sizeShown = false;
    for (auto *label : firstRow->findChildren<QLabel *>())
        sizeShown |= label->text() == QStringLiteral("1.5 MB · 2026-03-20 10:00:00 UTC");
    EXPECT_TRUE(sizeShown);
    // The same origin again keeps the store: nothing is asked twice.
    const qsizetype asked = fake->state->calls->calls.size();
    section->setConnection(VaultSection::Connection{local, fake});
    EXPECT_EQ(fake->state->calls->calls.size(), asked);
    EXPECT_EQ(AccessibleTree::problems(&window), QStringList());
    shoot(window, QStringLiteral("files"));

    // A backup chosen in the picker: the working row while it runs, everything disabled, then the outcome.
    fake->state->calls->delay = std::chrono::milliseconds(400);
    script->append({false, QUrl::fromLocalFile(QStringLiteral("/home/me/a.txt"))});
    auto *backUp = section->findChild<QPushButton *>(QStringLiteral("vault-back-up"));
    QTest::mouseClick(backUp, Qt::LeftButton);
    EXPECT_EQ(picker->asked, QList<bool>{false});
    ASSERT_TRUE(waitUntil([&] { return !text(section, "vault-working").isEmpty(); }));
    EXPECT_EQ(text(section, "vault-working"), QStringLiteral("Backing up a.txt…"));
    EXPECT_FALSE(backUp->isEnabled());
    EXPECT_FALSE(section->findChild<QPushButton *>(QStringLiteral("vault-restore-0"))->isEnabled());
    shoot(window, QStringLiteral("working"));
    ASSERT_TRUE(waitUntil([&] { return backUp->isEnabled(); }));
    EXPECT_EQ(text(section, "vault-notice"), QStringLiteral("Backed up a.txt (1 part)."));
    EXPECT_EQ(fake->state->calls->calls[asked].body, "a.txt");

    // "Restore…" on the third row asks for a folder; a cancelled picker starts nothing.
    fake->state->calls->delay = std::chrono::milliseconds(0);
    const qsizetype before = fake->state->calls->calls.size();
    QTest::mouseClick(section->findChild<QPushButton *>(QStringLiteral("vault-restore-2")), Qt::LeftButton);
    EXPECT_EQ(picker->asked.last(), true);
    EXPECT_EQ(fake->state->calls->calls.size(), before);
    QTest::mouseClick(section->findChild<QPushButton *>(QStringLiteral("vault-dismiss")), Qt::LeftButton);
    EXPECT_TRUE(text(section, "vault-notice").isEmpty());

    // Locked: the locked sentence, every action disabled, the rows still listed.
    fake->state->status = {true, false, 25, std::nullopt};
    QTest::mouseClick(section->findChild<QToolButton *>(QStringLiteral("vault-refresh")), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return text(section, "vault-status").startsWith(QStringLiteral("Locked.")); }));
    EXPECT_FALSE(backUp->isEnabled());
    EXPECT_FALSE(section->findChild<QPushButton *>(QStringLiteral("vault-takeout"))->isEnabled());
    EXPECT_FALSE(section->findChild<QToolButton *>(QStringLiteral("vault-refresh"))->isEnabled());
    for (int index = 0; index < 20; ++index)
        EXPECT_FALSE(
            section->findChild<QPushButton *>(QStringLiteral("vault-restore-%1").arg(index))->isEnabled());
    EXPECT_EQ(visibleRows(section), 20);
    TarselAppearance::setColorScheme(&window, ColorScheme::dark);
    shoot(window, QStringLiteral("locked-dark"));
    TarselAppearance::setColorScheme(&window, ColorScheme::light);

    // Another account of this computer that may not use the vault reads the server's own sentence.
    fake->state->calls->failures[QStringLiteral("status")].push_back(std::make_exception_ptr(
        TarselTransportError::server(403, QStringLiteral("Only this server’s owner can use its vault."))));
    section->setConnection(VaultSection::Connection{
        {QStringLiteral("http://127.0.0.1:8799"), QStringLiteral("c"), QStringLiteral("w"), {}}, fake});
    ASSERT_TRUE(waitUntil([&] { return !text(section, "vault-message").isEmpty(); }));
    EXPECT_EQ(text(section, "vault-message"), QStringLiteral("Only this server’s owner can use its vault."));
    EXPECT_FALSE(section->findChild<QWidget *>(QStringLiteral("vault-file-0"))->isVisible());

    // Signing out drops the store and brings the note back.
    section->setConnection(std::nullopt);
    EXPECT_EQ(section->model(), nullptr);
    EXPECT_FALSE(text(section, "vault-note").isEmpty());
}
