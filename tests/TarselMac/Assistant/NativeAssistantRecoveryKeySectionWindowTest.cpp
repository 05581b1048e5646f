// The recovery key section in a real window, used as a person would: signed out, then signed in; a code
// created, re-typed wrongly twice and then with a trailing space, confirmed with Return; forgotten through
// its confirmation; restored from a code. The code is never written to the log. The signed-in account is
// set by the test and told to the section as the Account tab tells it; where the tab places the section is
// checked on a tab with no session.
#include "../AccessibleTree.h"
#include "TarselMacCore/Assistant/RecoveryKeySectionFakes.h"

#include "Platform/Preferences.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Assistant/NativeAssistantRecoveryKeySection.h"
#include "TarselMac/Settings/Account/NativeSettingsView.h"
#include "TarselMac/Settings/SettingsViewFakes.h"
#include "ZuzodozizOrir/Assistant/AssistantRecoveryCode.h"
#include "support/WindowStill.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace RecoveryKeySectionFakes;
using namespace std::chrono_literals;
using TestSupport::waitUntil;
using Texts = AssistantRecoveryKeySectionModel::Texts;

namespace {

QStringList &logged()
{
    static QStringList lines;
    return lines;
}

void keepLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged() << message;
}

void shoot(QWidget &window, const QString &name)
{
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    ASSERT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(folder.filePath(name + u".png"_qs)));
}

template <typename T = QWidget> T *find(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

QString shown(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label && label->isVisible() ? label->text() : QString();
}

// The section in a scrolling window as the Account tab holds it; its server, keyring and the signed-in
// account are in memory.
struct Harness {
    IdentityMint mint;
    AuthenticatedTarselAccount ada = mint.confirm(QStringLiteral("user-ada"));
    Section fakes;
    std::unique_ptr<QScrollArea> view;
    NativeAssistantRecoveryKeySection *recoveryKey = nullptr;

    Harness()
    {
        fakes.identity->answer = ada;
        fakes.drive->signedInScope = ada.accountScopeIdentifier();
        view = std::make_unique<QScrollArea>();
        view->setObjectName(QStringLiteral("recovery-key-window"));
        view->setWidgetResizable(true);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        recoveryKey = new NativeAssistantRecoveryKeySection(fakes.environment(), content);
        column->addWidget(recoveryKey);
        column->addStretch(1);
        view->setWidget(content);
        view->resize(720, 820);
    }

    QWidget *section() const { return recoveryKey; }

    // The signed-in account changes, and the section is told as the Account tab tells it.
    void signIn(std::optional<ZerezuvAccount> account) const
    {
        *fakes.live = std::move(account);
        recoveryKey->model()->accountMayHaveChanged();
    }

    // Scrolls the section into view, as a person would before using it.
    void reveal(QWidget *widget) const
    {
        view->ensureWidgetVisible(widget, 20, 20);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !widget->visibleRegion().isEmpty(); }))
            << widget->objectName().toStdString() << " never scrolls into view";
    }

    void click(const QString &name) const
    {
        auto *button = find<QPushButton>(section(), name);
        ASSERT_TRUE(button) << name.toStdString();
        reveal(button);
        ASSERT_TRUE(button->isVisible()) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Clicks into the field, replaces what it holds by typing, as a person does.
    void type(const QString &name, const QString &text) const
    {
        auto *field = find<QLineEdit>(section(), name);
        ASSERT_TRUE(field);
        reveal(field);
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    QColor messageInk() const
    {
        return find<QLabel>(section(), QStringLiteral("assistant-recovery-key-message"))
            ->palette()
            .color(QPalette::WindowText);
    }
};

} // namespace

TEST(NativeAssistantRecoveryKeySectionWindowTest,
     theAccountTabHoldsItAfterTheAssistantAndBeforeDataAndRecovery)
{
    // A tab with no session: its section reads as signed out.
    NativeSettingsView view;
    view.resize(720, 820);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QWidget *section = view.recoveryKeySection();
    ASSERT_TRUE(section);

    // The tenth entry of the tab: after "Tarsel assistant", before Data & recovery.
    const auto top = [&](const QString &name) { return find(&view, name)->mapTo(&view, QPoint()).y(); };
    EXPECT_GT(top(QStringLiteral("native-slot-recovery-key")), top(QStringLiteral("native-assistant")));
    EXPECT_LT(top(QStringLiteral("native-slot-recovery-key")), top(QStringLiteral("native-slot-recovery")));
    EXPECT_EQ(section->parentWidget(), find(&view, QStringLiteral("native-slot-recovery-key")));
    find<QScrollArea>(&view, QStringLiteral("settings.account.scroll"))->ensureWidgetVisible(section, 20, 20);
    ASSERT_TRUE(waitUntil(
        [&] { return !shown(section, QStringLiteral("assistant-recovery-signed-out")).isEmpty(); }));
    shoot(view, QStringLiteral("0-in-the-account-tab"));
}

// The tab tells its section when the session's account changes: a sign-in brings the create-or-restore
// choice, asked of that account's clients, and the end of the session the signed-out sentence again.
TEST(NativeAssistantRecoveryKeySectionWindowTest, theAccountTabTellsItOfEachSignInAndSignOut)
{
    IdentityMint mint;
    const AuthenticatedTarselAccount ada = mint.confirm(QStringLiteral("user-ada"));
    Section fakes;
    fakes.identity->answer = ada;
    fakes.drive->signedInScope = ada.accountScopeIdentifier();
    SettingsViewFakes::Session session;
    NativeSettingsView view;
    NativeSettingsView::Environment environment;
    environment.session = &session;
    environment.defaults = std::make_shared<Platform::Preferences>();
    environment.assistantRecoveryClients = fakes.environment().clients;
    environment.keychain = fakes.keychain;
    view.setEnvironment(std::move(environment));
    view.resize(720, 820);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QWidget *section = view.recoveryKeySection();
    ASSERT_TRUE(section);
    ASSERT_TRUE(waitUntil(
        [&] { return !shown(section, QStringLiteral("assistant-recovery-signed-out")).isEmpty(); }));
    EXPECT_EQ(fakes.identity->calls, 0);

    session.signIn(mint.session(QStringLiteral("cookie-1"), QStringLiteral("user-ada")));
    ASSERT_TRUE(
        waitUntil([&] { return find(section, QStringLiteral("assistant-recovery-create"))->isVisible(); }));
    EXPECT_GT(fakes.identity->calls, 0);

    session.endSession();
    ASSERT_TRUE(waitUntil(
        [&] { return !shown(section, QStringLiteral("assistant-recovery-signed-out")).isEmpty(); }));
}

TEST(NativeAssistantRecoveryKeySectionWindowTest, createConfirmForgetAndRestoreAsAPersonWould)
{
    logged().clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepLog);
    Harness h;
    h.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.view.get()));
    QWidget *section = h.section();
    ASSERT_TRUE(section);

    // Signed out: the sentence, and nothing asked of the server.
    ASSERT_TRUE(waitUntil(
        [&] { return !shown(section, QStringLiteral("assistant-recovery-signed-out")).isEmpty(); }));
    EXPECT_EQ(shown(section, QStringLiteral("assistant-recovery-signed-out")),
              u"Sign in to prepare this computer's recovery key."_qs);
    EXPECT_EQ(h.fakes.identity->calls, 0);
    h.reveal(section);
    shoot(*h.view, QStringLiteral("1-signed-out"));

    // Signed in: the create-or-restore choice.
    h.signIn(h.mint.session(QStringLiteral("cookie-1"), QStringLiteral("user-ada")));
    ASSERT_TRUE(
        waitUntil([&] { return find(section, QStringLiteral("assistant-recovery-create"))->isVisible(); }));
    EXPECT_FALSE(find<QPushButton>(section, QStringLiteral("assistant-recovery-restore"))->isEnabled())
        << "an empty restore field";
    EXPECT_EQ(AccessibleTree::problems(section), QStringList());
    shoot(*h.view, QStringLiteral("2-missing"));

    // Create, by keyboard: the code shown once, in a selectable monospaced label that takes the focus
    // from the button that went.
    h.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.view.get()));
    QWidget *create = find(section, QStringLiteral("assistant-recovery-create"));
    create->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return create->hasFocus(); }));
    QTest::keyClick(create, Qt::Key_Space);
    auto *codeLabel = find<QLabel>(section, QStringLiteral("assistant-recovery-code"));
    ASSERT_TRUE(waitUntil([&] { return codeLabel->isVisible(); }));
    EXPECT_EQ(QApplication::focusWidget(), codeLabel)
        << "the focus went to "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : "nothing");
    const QString code = codeLabel->text();
    ASSERT_TRUE(code.startsWith(QLatin1String("TRSLK1.")));
    EXPECT_TRUE(codeLabel->textInteractionFlags() & Qt::TextSelectableByMouse);
    // In a face of one width, whichever face fontconfig calls monospace: its letters all one width.
    EXPECT_TRUE(QFontInfo(codeLabel->font()).fixedPitch())
        << QFontInfo(codeLabel->font()).family().toStdString();
    const QFontMetricsF codeMetrics(codeLabel->font());
    for (const QChar character : code)
        EXPECT_EQ(codeMetrics.horizontalAdvance(character), codeMetrics.horizontalAdvance(code.front()))
            << QString(character).toStdString();
    // A screen reader reads the code itself, which the person has to write down.
    QAccessibleInterface *readCode = QAccessible::queryAccessibleInterface(codeLabel);
    ASSERT_TRUE(readCode);
    EXPECT_EQ(readCode->text(QAccessible::Name), u"Recovery code "_qs + code);
    EXPECT_FALSE(find(section, QStringLiteral("assistant-recovery-create"))->isVisible());
    // By keyboard: the code is a Tab stop whose text can be selected, and "Copy" copies it.
    find(section, QStringLiteral("assistant-recovery-confirmation"))->setFocus();
    QWidget *copy = find(section, QStringLiteral("assistant-recovery-copy"));
    QWidget *reached = nullptr;
    for (int i = 0; i < 4 && reached != codeLabel; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        reached = QApplication::focusWidget();
    }
    ASSERT_EQ(reached, codeLabel) << "Shift+Tab never reaches the code";
    QTest::keyClick(codeLabel, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(codeLabel->selectedText(), code);
    ASSERT_TRUE(AccessibleTree::act(copy, QAccessibleActionInterface::pressAction()));
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == code; }))
        << "\"Copy\" did not copy the code";
    QGuiApplication::clipboard()->clear();
    auto *save = find<QPushButton>(section, QStringLiteral("assistant-recovery-save"));
    EXPECT_FALSE(save->isEnabled()) << "an empty re-entry";
    EXPECT_EQ(AccessibleTree::problems(section), QStringList());
    shoot(*h.view, QStringLiteral("3-code"));

    // A truncated code: a code the section cannot confirm (not a keyring failure), in red; the code stays.
    h.type(QStringLiteral("assistant-recovery-confirmation"), code.chopped(3));
    QTest::keyClick(find(section, QStringLiteral("assistant-recovery-confirmation")), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return !shown(section, QStringLiteral("assistant-recovery-key-message")).isEmpty(); }));
    EXPECT_EQ(shown(section, QStringLiteral("assistant-recovery-key-message")), Texts::mismatch());
    EXPECT_EQ(h.messageInk(), QColor(ViewInk::systemRed));
    EXPECT_EQ(codeLabel->text(), code);
    h.reveal(find(section, QStringLiteral("assistant-recovery-key-message")));
    shoot(*h.view, QStringLiteral("4-malformed"));

    // Another well-formed code: the mismatch.
    QString other = code;
    other[7] = other[7] == u'A' ? u'B' : u'A';
    h.type(QStringLiteral("assistant-recovery-confirmation"), other);
    QTest::keyClick(find(section, QStringLiteral("assistant-recovery-confirmation")), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return shown(section, QStringLiteral("assistant-recovery-key-message")) == Texts::mismatch();
    }));
    // The same sentence as the truncated code's: wait for this check to end before going on.
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    EXPECT_EQ(h.messageInk(), QColor(ViewInk::systemRed));
    EXPECT_EQ(h.fakes.keychain->itemCount(), 0);
    h.reveal(find(section, QStringLiteral("assistant-recovery-key-message")));
    shoot(*h.view, QStringLiteral("5-mismatch"));

    // The code with a trailing space, confirmed with Return: saved on this computer.
    h.type(QStringLiteral("assistant-recovery-confirmation"), QString(code + QLatin1Char(' ')));
    EXPECT_TRUE(save->isEnabled());
    QTest::keyClick(find(section, QStringLiteral("assistant-recovery-confirmation")), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return shown(section, QStringLiteral("assistant-recovery-key-message")) ==
               u"Recovery key saved on this computer. Connect Google Drive to sync Ask Tarsel history."_qs;
    }));
    EXPECT_NE(h.messageInk(), QColor(ViewInk::systemRed));
    EXPECT_EQ(shown(section, QStringLiteral("assistant-recovery-stored")),
              u"Recovery key stored in this computer's keyring"_qs);
    EXPECT_FALSE(codeLabel->isVisible());
    // The field that went handed the focus to what the saved key shows, not to whatever follows the
    // section.
    EXPECT_EQ(QApplication::focusWidget(), find(section, QStringLiteral("assistant-recovery-forget")))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : "nothing");
    EXPECT_EQ(h.fakes.keychain->value(keyItem(h.ada)),
              AssistantRecoveryCode::decode(code).copyRawRepresentation().view().toByteArray());
    EXPECT_TRUE(h.fakes.keychain->value(bundleItem(h.ada)).has_value());
    EXPECT_EQ(AccessibleTree::problems(section), QStringList());
    h.reveal(find(section, QStringLiteral("assistant-recovery-key-message")));
    shoot(*h.view, QStringLiteral("6-saved"));

    // Forget: the confirmation first; "Cancel" keeps the key, "Forget key" removes it.
    const auto confirmation = [] {
        QMessageBox *box = nullptr;
        waitUntil([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->objectName() == u"assistant-recovery-forget-confirm" && top->isVisible())
                    box = qobject_cast<QMessageBox *>(top);
            return box != nullptr;
        });
        return box;
    };
    h.click(QStringLiteral("assistant-recovery-forget"));
    QMessageBox *box = confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u"Forget this computer's recovery key?"_qs);
    EXPECT_EQ(box->informativeText(),
              u"This removes only the local keyring copy. You will need your saved recovery code to unlock "
              u"encrypted history on this computer again."_qs);
    const QPointer<QMessageBox> cancelled = box;
    QTest::mouseClick(
        box->findChild<QPushButton *>(QStringLiteral("assistant-recovery-forget-confirm-cancel")),
        Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !cancelled || !cancelled->isVisible(); }));
    EXPECT_FALSE(
        h.section()->findChild<QPushButton *>(QStringLiteral("assistant-recovery-forget"))->isHidden());
    EXPECT_EQ(h.fakes.keychain->itemCount(), 2);
    EXPECT_TRUE(find(section, QStringLiteral("assistant-recovery-saved"))->isVisible());

    h.click(QStringLiteral("assistant-recovery-forget"));
    box = confirmation();
    ASSERT_TRUE(box);
    shoot(*box->window(), QStringLiteral("7-forget-confirmation"));
    auto *forget = box->findChild<QPushButton *>(QStringLiteral("assistant-recovery-forget-confirm-confirm"));
    ASSERT_TRUE(forget);
    EXPECT_EQ(forget->accessibleName(), u"Forget key"_qs);
    QTest::mouseClick(forget, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return shown(section, QStringLiteral("assistant-recovery-key-message")) ==
               u"Recovery key removed from this computer. Keep your recovery code to restore it later."_qs;
    }));
    EXPECT_NE(h.messageInk(), QColor(ViewInk::systemRed));
    EXPECT_EQ(h.fakes.keychain->itemCount(), 0);
    EXPECT_TRUE(find(section, QStringLiteral("assistant-recovery-create"))->isVisible());
    h.reveal(find(section, QStringLiteral("assistant-recovery-key-message")));
    shoot(*h.view, QStringLiteral("8-removed"));

    // Restore from the code just forgotten: the account has no wrap on Drive yet, so a first bundle.
    h.type(QStringLiteral("assistant-recovery-restore-code"), code);
    h.click(QStringLiteral("assistant-recovery-restore"));
    ASSERT_TRUE(waitUntil([&] {
        return shown(section, QStringLiteral("assistant-recovery-key-message")) ==
               u"Recovery key and transcript bundle restored to this computer."_qs;
    }));
    EXPECT_TRUE(find(section, QStringLiteral("assistant-recovery-saved"))->isVisible());
    EXPECT_TRUE(
        find<QLineEdit>(section, QStringLiteral("assistant-recovery-restore-code"))->text().isEmpty());
    EXPECT_EQ(h.fakes.keychain->itemCount(), 2);
    h.reveal(find(section, QStringLiteral("assistant-recovery-key-message")));
    shoot(*h.view, QStringLiteral("9-restored"));

    // Signing out takes the section back to its signed-out sentence.
    h.signIn(std::nullopt);
    ASSERT_TRUE(waitUntil(
        [&] { return !shown(section, QStringLiteral("assistant-recovery-signed-out")).isEmpty(); }));

    qInstallMessageHandler(previous);
    for (const QString &line : logged())
        EXPECT_FALSE(line.contains(code.mid(7, 12))) << "the code reached the log";
}
