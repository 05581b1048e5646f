// The "Model providers" section of Settings → Account in a real window, signed in to the real local server
// as its owner, used as a person would: every control found by its accessible name, keys typed, buttons
// pressed. A scripted OpenAI-format provider checks the key; a fake gateway answers "Find models"; fake
// model servers stand on Ollama's and LM Studio's ports of this computer.
#include "../AccessibleTree.h"
#include "TarselMacCore/EndToEnd/LocalServerProcess.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include "TarselMac/Settings/Account/NativeSettingsView.h"
#include "TarselMac/Settings/ModelProvidersSectionView.h"
#include "TarselMac/Settings/SettingsTabViews.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "support/WindowStill.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace TestSupport;
using EndToEnd::LocalServerProcess;
using State = NativeModelProvidersSection::LoadState;

namespace {

const QString providerKey = QStringLiteral("sk-window-test-0123456789");

QByteArray modelsBody(const QStringList &ids)
{
    QByteArray body = R"({"object":"list","data":[)";
    for (qsizetype i = 0; i < ids.size(); ++i)
        body += (i ? "," : "") + QByteArray(R"({"id":")") + ids[i].toUtf8() + R"(","object":"model"})";
    return body + "]}";
}

// An OpenAI-format "/models" answer on every path that ends with it.
TestHttpServer::Handler modelsServer(QStringList ids)
{
    return [ids](const RecordedRequest &request) {
        if (request.path().endsWith("/models"))
            return ScriptedReply::json(200, modelsBody(ids));
        return ScriptedReply::json(404, R"({"error":"not here"})");
    };
}

void save(const QPixmap &shot, const QString &name)
{
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("."));
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(folder.filePath(name + u".png"_qs)));
}

void shoot(QWidget *window, const QString &name)
{
    ASSERT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    save(window->screen()->grabWindow(window->winId()), name);
}

// The shown control of that role whose accessible name is `name` in any visible window, or none.
QWidget *control(QAccessible::Role role, const QString &name)
{
    QWidget *found = nullptr;
    const auto walk = [&](const auto &self, QAccessibleInterface *node, int depth) -> void {
        if (!node || found || depth > 60 || node->state().invisible)
            return;
        auto *widget = qobject_cast<QWidget *>(node->object());
        if (widget && !widget->isVisible())
            return;
        // A checkable button reads as a check box to assistive tools; both are pressed the same way.
        const bool sameRole =
            node->role() == role || (role == QAccessible::Button && node->role() == QAccessible::CheckBox);
        if (sameRole && node->text(QAccessible::Name) == name && widget) {
            found = widget;
            return;
        }
        for (int i = 0; i < node->childCount(); ++i)
            self(self, node->child(i), depth + 1);
    };
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            walk(walk, QAccessible::queryAccessibleInterface(window), 0);
    }
    return found;
}

template <typename W> W *waitForControl(QAccessible::Role role, const QString &name)
{
    W *widget = nullptr;
    waitUntil([&] { return (widget = qobject_cast<W *>(control(role, name))) != nullptr; },
              std::chrono::seconds(10));
    return widget;
}

QPushButton *button(const QString &name)
{
    return waitForControl<QPushButton>(QAccessible::Button, name);
}
QLineEdit *field(const QString &name)
{
    return waitForControl<QLineEdit>(QAccessible::EditableText, name);
}

void click(QAbstractButton *b)
{
    ASSERT_TRUE(b);
    // A button shown in the same turn as its row was laid in (the new provider's Remove) has no size until
    // the layout that makes room for it runs: a press before then falls outside it and is lost.
    ASSERT_TRUE(waitUntil([&] { return b->isVisible() && !b->rect().isEmpty(); }))
        << b->accessibleName().toStdString();
    ASSERT_TRUE(b->isEnabled()) << b->accessibleName().toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
}

// The texts of the section's shown labels.
QStringList shownTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

// Whether `text` comes to be among the shown labels. Rows made again for a change are laid into a shown
// layout, and Qt shows a widget added there on the next turn of the event loop, not at once: a check made
// the moment the section's state changed can come before that turn.
bool comesToShow(QWidget *root, const QString &text)
{
    return waitUntil([&] { return shownTexts(root).contains(text); }, std::chrono::seconds(5));
}

QLabel *message(QWidget *root)
{
    return root->findChild<QLabel *>(QStringLiteral("native-model-providers-message"));
}

QMessageBox *removalDialog()
{
    QMessageBox *box = nullptr;
    waitUntil(
        [&] { return (box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) != nullptr; },
        std::chrono::seconds(5));
    return box;
}

} // namespace

TEST(ModelProvidersWindow, keysCustomProvidersAndModelServersOfThisComputer)
{
    TARSEL_REQUIRE_LOCAL_SERVER();

    // The provider the server checks keys with: 200 for the test's key, 401 for any other.
    TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler([](const RecordedRequest &request) {
        if (request.header("Authorization") == "Bearer " + providerKey.toUtf8())
            return ScriptedReply::json(200, modelsBody({QStringLiteral("gpt-test")}));
        return ScriptedReply::json(401, R"({"error":{"message":"bad key"}})");
    });
    TestHttpServer gateway;
    ASSERT_TRUE(gateway.listen());
    gateway.setHandler(modelsServer({QStringLiteral("gateway-small"), QStringLiteral("gateway-large")}));
    // Model servers of this computer on their usual ports: Ollama with models, LM Studio with none.
    TestHttpServer ollama;
    TestHttpServer lmStudio;
    ASSERT_TRUE(ollama.listen(11434)) << "port 11434 is taken";
    ASSERT_TRUE(lmStudio.listen(1234)) << "port 1234 is taken";
    ollama.setHandler(modelsServer({QStringLiteral("llama3.2"), QStringLiteral("qwen2.5")}));
    lmStudio.setHandler(modelsServer({}));

    LocalServerProcess server;
    const QString failure =
        server.startFresh({{QStringLiteral("OPENAI_API_KEY"), QString()},
                           {QStringLiteral("OPENAI_BASE_URL"), provider.origin() + u"/v1"_qs},
                           {QStringLiteral("ANTHROPIC_API_KEY"), QString()},
                           {QStringLiteral("ZUV_LOCAL_MODEL_URL"), QString()}});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const ZerezuvAccount owner = runTask(
        SignInClient::signIn(server.origin(), QStringLiteral("owner@example.test"),
                             QStringLiteral("correct horse battery"), SignInClient::SignInMode::signUp));
    const auto root = std::make_shared<SessionRoot>(owner);

    SettingsWindow window;
    auto *section = new NativeModelProvidersSection(std::nullopt, &window);
    window.accountView()->setModelProviders(section);
    window.resize(SettingsWindow::minimumWidth, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *view = window.findChild<ModelProvidersSectionView *>();
    ASSERT_TRUE(view);
    EXPECT_EQ(window.tabs()->currentWidget(), window.accountView()) << "the Account tab opens first";

    // Signed out: the one sentence, nothing sent.
    EXPECT_EQ(section->state(), State::signedOut);
    EXPECT_TRUE(
        shownTexts(view).contains(QStringLiteral("Sign in to set up model providers for this account.")));
    shoot(&window, QStringLiteral("1-signed-out"));

    // Signing in while shown loads at once; the first frame shows the loading line.
    section->setConnection(ModelProvidersConnection{owner, SessionRoot::modelProviders(root)});
    EXPECT_EQ(section->state(), State::loading);
    EXPECT_TRUE(shownTexts(view).contains(QStringLiteral("Loading model providers…")));
    EXPECT_TRUE(control(QAccessible::ProgressBar, QStringLiteral("Loading model providers…")));
    save(window.grab(), QStringLiteral("2-loading"));
    ASSERT_TRUE(waitUntil([&] { return section->state() == State::ready; }, std::chrono::seconds(10)))
        << section->failure().toStdString();

    // Ready with no key: this server's note, the two rows, the local-models block (laid in last).
    ASSERT_TRUE(comesToShow(view, QStringLiteral("Local models on this computer")));
    const QStringList ready = shownTexts(view);
    EXPECT_TRUE(
        ready.contains(QStringLiteral("This computer's Tarsel server keeps these keys for everyone who signs "
                                      "in to it. Ask Tarsel uses them "
                                      "only for the server's owner account. Keys are never shown again.")))
        << ready.join(u'\n').toStdString();
    EXPECT_EQ(ready.count(QStringLiteral("No key")), 2);
    EXPECT_TRUE(ready.contains(QStringLiteral("Local models on this computer")));
    EXPECT_TRUE(AccessibleTree::problems(&window).isEmpty())
        << AccessibleTree::problems(&window).join(u'\n').toStdString();
    shoot(&window, QStringLiteral("3-ready-no-key"));

    // A blank draft keeps "Save" disabled; Return in the field sends nothing.
    QLineEdit *keyField = field(QStringLiteral("OpenAI-format API key"));
    ASSERT_TRUE(keyField);
    EXPECT_EQ(keyField->echoMode(), QLineEdit::Password);
    EXPECT_EQ(keyField->objectName(), QStringLiteral("native-provider-key-openai"));
    QPushButton *save = button(QStringLiteral("Save OpenAI-format API key"));
    ASSERT_TRUE(save);
    keyField->setFocus();
    QTest::keyClicks(keyField, QStringLiteral("   "));
    EXPECT_FALSE(save->isEnabled()) << "spaces only are no key";
    keyField->selectAll();
    QTest::keyClicks(keyField, providerKey);
    EXPECT_TRUE(save->isEnabled());
    const int before = provider.requestCount();
    QTest::keyClick(keyField, Qt::Key_Return);
    // Asserts that Return sends nothing: a bounded wait gives a check sent by mistake time to arrive.
    QTest::qWait(200);
    EXPECT_EQ(provider.requestCount(), before);
    EXPECT_FALSE(section->busy());
    // Nothing typed in a key field can be copied out of it.
    QApplication::clipboard()->clear();
    keyField->selectAll();
    QTest::keySequence(keyField, QKeySequence::Copy);
    EXPECT_FALSE(QApplication::clipboard()->text().contains(providerKey));

    // Saving: the verdict of the provider, which saw the key as a bearer.
    const QPointer<QPushButton> saveBefore(save);
    const QPointer<QLineEdit> fieldBefore(keyField);
    click(save);
    ASSERT_TRUE(waitUntil([&] { return !section->busy() && section->message(); }, std::chrono::seconds(15)));
    EXPECT_EQ(message(view)->text(), QStringLiteral("OpenAI-format API accepted this key."));
    EXPECT_FALSE(section->messageIsError());
    EXPECT_EQ(provider.lastRequest().header("Authorization"), "Bearer " + providerKey.toUtf8());
    ASSERT_TRUE(saveBefore && fieldBefore) << "the row changed in place, not made again";
    EXPECT_EQ(button(QStringLiteral("Replace OpenAI-format API key")), saveBefore.data());
    QLineEdit *replaced = field(QStringLiteral("OpenAI-format API key"));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced, fieldBefore.data())
        << "the same field, so assistive tools and focus keep their place";
    EXPECT_TRUE(replaced->text().isEmpty()) << "the draft is dropped once saved";
    EXPECT_EQ(replaced->placeholderText(), QStringLiteral("Paste a new key to replace it"));
    EXPECT_TRUE(comesToShow(view, QStringLiteral("Key saved")));
    EXPECT_FALSE(server.output().contains(providerKey.toUtf8())) << "the key reached the server's output";
    shoot(&window, QStringLiteral("4-key-saved"));

    // Removal asks first; "Cancel" leaves the key.
    click(button(QStringLiteral("Remove OpenAI-format API key")));
    QMessageBox *dialog = removalDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Remove the OpenAI-format API key?"));
    shoot(dialog, QStringLiteral("5-removal-dialog"));
    click(button(QStringLiteral("Cancel")));
    ASSERT_TRUE(waitUntil([&] { return !section->pendingRemoval(); }));
    EXPECT_TRUE(comesToShow(view, QStringLiteral("Key saved")));
    EXPECT_FALSE(section->busy());

    // An OpenAI-compatible provider: bad input is refused with its sentence and the form kept as typed.
    auto *toggle =
        waitForControl<QToolButton>(QAccessible::Button, QStringLiteral("Add an OpenAI-compatible provider"));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->objectName(), QStringLiteral("native-add-custom-provider"));
    click(toggle);
    QLineEdit *name = field(QStringLiteral("Name"));
    QLineEdit *baseURL = field(QStringLiteral("Base URL"));
    QLineEdit *models = field(QStringLiteral("Models"));
    ASSERT_TRUE(name && baseURL && models);
    QPushButton *find = button(QStringLiteral("Find models"));
    ASSERT_TRUE(find);
    EXPECT_FALSE(find->isEnabled()) << "no base URL yet";
    QTest::keyClicks(name, QStringLiteral("  Gateway "));
    QTest::keyClicks(baseURL, QStringLiteral("ftp://files.example.test/v1"));
    const int sentBefore = gateway.requestCount();
    click(button(QStringLiteral("Add provider")));
    ASSERT_TRUE(waitUntil([&] { return !section->busy() && section->message(); }));
    EXPECT_EQ(message(view)->text(),
              QStringLiteral("Enter the provider's base URL, starting with http:// or https://."));
    EXPECT_TRUE(section->messageIsError());
    EXPECT_EQ(baseURL->text(), QStringLiteral("ftp://files.example.test/v1"));
    EXPECT_EQ(name->text(), QStringLiteral("  Gateway "));

    // "Find models", pressed from the keyboard, fills the field from the gateway; the focus stays on it
    // while it looks and after, never moving on to the next section of the page.
    baseURL->selectAll();
    QTest::keyClicks(baseURL, gateway.origin() + u"/v1"_qs);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    find->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return find->hasFocus(); }));
    QTest::keyClick(find, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !section->busy() && section->state() == State::ready; }));
    EXPECT_EQ(QApplication::focusWidget(), find)
        << "the focus went to "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : "nothing");
    EXPECT_EQ(message(view)->text(), QStringLiteral("Found 2 models."));
    EXPECT_EQ(models->text(), QStringLiteral("gateway-small, gateway-large"));
    EXPECT_GT(gateway.requestCount(), sentBefore);
    EXPECT_TRUE(name->isVisible()) << "the form stays open";
    shoot(&window, QStringLiteral("6-custom-form"));

    QPushButton *add = button(QStringLiteral("Add provider"));
    ASSERT_TRUE(add);
    add->setFocus(Qt::TabFocusReason);
    QTest::keyClick(add, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !section->busy() && section->customProviders().size() == 1; },
                          std::chrono::seconds(10)));
    EXPECT_EQ(message(view)->text(), QStringLiteral("Gateway added."));
    EXPECT_FALSE(name->isVisible()) << "the form closes once the provider is added";
    EXPECT_EQ(QApplication::focusWidget(), toggle) << "the focus left the section with the closed form";
    EXPECT_TRUE(comesToShow(view, gateway.origin() + u"/v1 · 2 models"_qs))
        << shownTexts(view).join(u'\n').toStdString();

    click(button(QStringLiteral("Remove Gateway")));
    dialog = removalDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Remove Gateway?"));
    click(button(QStringLiteral("Remove")));
    ASSERT_TRUE(waitUntil([&] { return !section->busy() && section->customProviders().isEmpty(); },
                          std::chrono::seconds(10)));
    EXPECT_EQ(message(view)->text(), QStringLiteral("Gateway removed."));

    // The model servers of this computer, added in one click.
    click(button(QStringLiteral("Look for Ollama, LM Studio and Osaurus")));
    ASSERT_TRUE(waitUntil([&] { return section->localChecked() && !section->detectingLocal(); },
                          std::chrono::seconds(5)));
    ASSERT_EQ(section->localServers().size(), 2);
    ASSERT_TRUE(comesToShow(view, QStringLiteral("2 models at http://127.0.0.1:11434/v1")));
    const QStringList found = shownTexts(view);
    EXPECT_LT(found.indexOf(QStringLiteral("Ollama")), found.indexOf(QStringLiteral("LM Studio")));
    EXPECT_TRUE(found.contains(QStringLiteral("Running, but no model is loaded yet.")));
    QPushButton *addLmStudio = button(QStringLiteral("Add LM Studio"));
    ASSERT_TRUE(addLmStudio);
    EXPECT_FALSE(addLmStudio->isEnabled()) << "a server with no model cannot be added";
    click(button(QStringLiteral("Add Ollama")));
    ASSERT_TRUE(waitUntil([&] { return !section->busy() && section->customProviders().size() == 1; },
                          std::chrono::seconds(10)));
    EXPECT_EQ(message(view)->text(), QStringLiteral("Ollama added. Its models now appear in model pickers."));
    EXPECT_TRUE(comesToShow(view, QStringLiteral("Added")));
    EXPECT_FALSE(control(QAccessible::Button, QStringLiteral("Add Ollama")));
    EXPECT_TRUE(AccessibleTree::problems(&window).isEmpty())
        << AccessibleTree::problems(&window).join(u'\n').toStdString();
    shoot(&window, QStringLiteral("7-local-models"));

    // Another tab and back: the same account is not loaded again.
    const int loadsBefore = provider.requestCount();
    window.tabs()->setCurrentIndex(1);
    window.tabs()->setCurrentIndex(0);
    // Asserts that nothing is loaded again: a bounded wait gives a load started by mistake time to arrive.
    QTest::qWait(200);
    EXPECT_EQ(section->state(), State::ready);
    EXPECT_EQ(provider.requestCount(), loadsBefore);
    EXPECT_FALSE(server.output().contains(providerKey.toUtf8()));
}
