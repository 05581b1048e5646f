// The "TARSEL OS" section in a real window, used as a person would: "Pair iPhone", the QR code read back
// from the screen, a phone program that pairs with what it read, "Approve iPhone", the paired phone's
// draft arriving and its reply fetched, and "Revoke iPhone pairing".
#include "Platform/PlatformWords.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include "Platform/Preferences.h"
#include "TarselMac/Nearby/TarselOSLinkSettingsSection.h"
#include "TarselMacCore/Nearby/TarselOSLinkListener.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"
#include "support/WindowStill.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using TestSupport::waitUntil;
using namespace std::chrono_literals;

namespace {

// The test runs a real TarselOSLinkService with a keychain in memory and shows its settings
// section in a window. Two outside programs take part: zbarimg decodes the QR code from a
// screenshot, and a peer program plays the phone with the decoded text and a port read from a
// file. The service answers that peer from this process's event loop, so waits during the exchange
// must keep the loop running. Each stage needs the one before it: invitation, approval, draft,
// reply, revocation.
QString screenshotFolder()
{
    // Static, so every shot of the run lands in the same folder. It is removed when the program
    // ends, so shots outlast the run only if TARSEL_SCREENSHOT_DIR names a folder.
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("."));
    return folder.path();
}

// Waits for animations to end, then grabs the window from the screen, so the picture holds what
// was really displayed. A function that returns a value cannot use ASSERT, so a failed save is
// recorded and the path is returned anyway.
QString shoot(QWidget &window, const QString &name)
{
    EXPECT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    const QString path = screenshotFolder() + u'/' + name + u".png"_qs;
    EXPECT_TRUE(shot.save(path));
    return path;
}

// The visible push button that people know by `name`.
QPushButton *visibleButton(QWidget &window, const QString &name)
{
    // The first match is returned, enabled or not. Null is a useful answer too: the test uses it
    // to show that a button has gone.
    for (QPushButton *button : window.findChildren<QPushButton *>())
        if (button->isVisible() && button->accessibleName() == name && button->text() == name)
            return button;
    return nullptr;
}

} // namespace

TEST(TarselOSLinkWindow, PairsAPhoneFromTheQrCodeOnScreen)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(u"zbarimg"_qs).isEmpty())
        << "scripts/install-deps installs zbar-tools";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    TarselOSLinkService::Dependencies dependencies;
    dependencies.preferences = std::make_shared<Platform::Preferences>();
    // The test keeps its own share of the keychain, because the dependencies are moved into the
    // service and the stored items are counted later.
    auto keychain = std::make_shared<TestSupport::MemoryKeychain>();
    dependencies.keychain = keychain;
    TarselOSLinkService link(std::move(dependencies));
    // Loading finishes some time after construction, so the section is built only once the service
    // reports that it is loaded.
    ASSERT_TRUE(waitUntil([&] { return link.isLoaded(); }));

    // The phone would find the link's port by service discovery; here it reads it from a file kept current.
    const QString portFile = folder.filePath(u"port"_qs);
    // Writes 0 while there is no listener. QSaveFile puts the new content in place on commit, so
    // the phone's process cannot read a half-written number.
    const auto writePort = [&link, portFile] {
        const auto *listener = qobject_cast<const TarselOSLinkListener *>(link.listener());
        QSaveFile file(portFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::number(listener ? listener->port() : 0));
            file.commit();
        }
    };
    // The file is rewritten on both signals, so it follows the listener as pairing or state
    // changes. The lambda refers to the link, which is also the sender, so it cannot be called
    // after the link is gone.
    QObject::connect(&link, &TarselOSLinkService::pairingChanged, writePort);
    QObject::connect(&link, &TarselOSLinkService::stateChanged, writePort);

    QWidget window;
    window.setWindowTitle(u"Settings"_qs);
    auto *column = new QVBoxLayout(&window);
    auto *section = new TarselOSLinkSettingsSection(link, &window);
    column->addWidget(section);
    column->addStretch(1);
    window.resize(560, 520);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto *state = section->findChild<QLabel *>(u"tarsel-os-state"_qs);
    auto *caption = section->findChild<QLabel *>(u"tarsel-os-caption"_qs);
    ASSERT_TRUE(state && caption);
    EXPECT_EQ(state->text(), u"Not paired"_qs);
    EXPECT_EQ(section->accessibleName(), u"TARSEL OS"_qs);
    shoot(window, u"offer"_qs);

    QPushButton *pair = visibleButton(window, u"Pair iPhone"_qs);
    ASSERT_TRUE(pair);
    QTest::mouseClick(pair, Qt::LeftButton);
    // There is no wait here: the invitation must exist as soon as the click has been handled.
    ASSERT_TRUE(link.pairingInviteURL());
    EXPECT_EQ(state->text(), u"Waiting for your iPhone to scan this QR"_qs);
    auto *qr = section->findChild<QLabel *>(u"tarsel-os-qr"_qs);
    ASSERT_TRUE(qr && qr->isVisible());
    EXPECT_EQ(qr->accessibleName(),
              Platform::PlatformWords::local(u"Short-lived TARSEL OS Mac pairing QR code"_qs));
#if !defined(Q_OS_MACOS)
    // The check above compares with the output of PlatformWords::local itself; this one pins the
    // actual wording, in which "Mac" gives way to "for this computer".
    EXPECT_EQ(qr->accessibleName(), u"Short-lived TARSEL OS pairing QR code for this computer"_qs);
#endif
    EXPECT_TRUE(visibleButton(window, u"Cancel pairing"_qs));
    EXPECT_FALSE(visibleButton(window, u"Pair iPhone"_qs));
    const QString shot = shoot(window, u"invitation"_qs);
    QProcess zbar;
    // With --raw, zbarimg prints the decoded text without the symbol type in front, so after
    // trimming the line end it can be compared with the URL directly.
    zbar.start(QStandardPaths::findExecutable(u"zbarimg"_qs), {u"--quiet"_qs, u"--raw"_qs, shot});
    // Blocking is fine here, since zbarimg only reads a file and needs no answer from the link.
    ASSERT_TRUE(zbar.waitForFinished(20000));
    const QString read = QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    EXPECT_EQ(read, link.pairingInviteURL()->toString(QUrl::FullyEncoded));

    // The phone asks to pair with what was read off the screen; the section asks the person to approve.
    QProcess phone;
    // The phone is given the text decoded from the screenshot, not the service's own URL, so
    // pairing depends on the code that was displayed.
    phone.start(QStringLiteral(NEARBY_LINK_PEER_PATH),
                {u"--url"_qs, read, u"--port-file"_qs, portFile, u"--name"_qs, u"Test iPhone"_qs,
                 u"--draft"_qs, u"Water the plants at six"_qs});
    ASSERT_TRUE(phone.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return visibleButton(window, u"Approve iPhone"_qs) != nullptr; }, 15s));
    EXPECT_EQ(caption->text(),
              u"Test iPhone wants to connect to this computer and send voice drafts to Ask Tarsel."_qs);
    EXPECT_EQ(state->text(), u"Approve the iPhone pairing in Tarsel Settings"_qs);
    EXPECT_TRUE(visibleButton(window, u"Decline"_qs));
    EXPECT_FALSE(qr->isVisible());
    shoot(window, u"approval"_qs);
    QTest::mouseClick(visibleButton(window, u"Approve iPhone"_qs), Qt::LeftButton);

    // Paired; the phone's draft arrives for Ask Tarsel.
    ASSERT_TRUE(waitUntil([&] { return !link.incomingDrafts().isEmpty(); }, 20s))
        << state->text().toStdString() << phone.readAllStandardOutput().toStdString();
    EXPECT_EQ(keychain->itemCount(), 1);
    // A copy, because its id is still needed after the draft has been marked used and completed.
    const TarselOSIncomingDraft draft = link.incomingDrafts()[0];
    EXPECT_EQ(draft.text, u"Water the plants at six"_qs);
    EXPECT_EQ(draft.deviceName, u"Test iPhone"_qs);
    EXPECT_EQ(state->text(), u"Voice draft received from Test iPhone"_qs);
    EXPECT_TRUE(caption->text().startsWith(u"Paired iPhone: Test iPhone. "_qs))
        << caption->text().toStdString();
    ASSERT_TRUE(visibleButton(window, u"Revoke iPhone pairing"_qs));
    shoot(window, u"paired"_qs);

    // The reply waits for the phone, which fetches and acknowledges it.
    link.markDraftUsed(draft.id);
    // The reply is addressed by the draft's id, and the phone's output must show that id again as
    // requestID.
    link.complete(draft.id, u"Watered at six."_qs);
    // Waiting without blocking: the link answers in this very process.
    ASSERT_TRUE(waitUntil([&] { return phone.state() == QProcess::NotRunning; }, 20s));
    // Output is read earlier only if the wait for the draft fails, so this holds all the phone
    // printed from the start, including the pairing lines checked below.
    const QByteArray said = phone.readAllStandardOutput();
    EXPECT_EQ(phone.exitCode(), 0) << said.toStdString() << phone.readAllStandardError().toStdString();
    EXPECT_TRUE(said.contains("pair {\"kind\":\"waiting\",\"version\":1}")) << said.toStdString();
    EXPECT_TRUE(said.contains("pair-ack {\"kind\":\"paired-ack\",\"version\":1}"));
    // The match starts inside the JSON object and relies on its key order and lack of spaces. For
    // an id of abc it looks for "kind":"complete","requestID":"abc","text":"Watered at
    // six.","version":1} in the output.
    const QByteArray complete = QByteArray(R"("kind":"complete","requestID":")") + draft.id.toUtf8() +
                                R"(","text":"Watered at six.","version":1})";
    EXPECT_TRUE(said.contains(complete)) << said.toStdString();

    QTest::mouseClick(visibleButton(window, u"Revoke iPhone pairing"_qs), Qt::LeftButton);
    EXPECT_EQ(state->text(), u"Not paired"_qs);
    EXPECT_TRUE(visibleButton(window, u"Pair iPhone"_qs));
    // The label changes with the click, but the keychain item may go a little later, so its
    // removal is waited for.
    EXPECT_TRUE(waitUntil([&] { return keychain->itemCount() == 0; }));
    shoot(window, u"revoked"_qs);
}
