// The providers section over a scripted provider client: loading and its account fence, the one-at-a-time
// runner, the key, removal and custom provider actions, and what showing and hiding do.
#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"
#include "TarselMacCore/ModelProviders/ModelProviderInput.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/Sleep.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;
using Section = NativeModelProvidersSection;
using State = Section::LoadState;
using Scope = NativeModelProviderKeyScope;

namespace {

// A provider client whose answers the test scripts; `held` keeps every call waiting until it is released.
class FakeProviders final : public ModelProvidersTransport {
public:
    // Kept behind a shared pointer for two reasons: the const methods of the client can still
    // record calls in it, and a waiting coroutine that holds its own copy of the pointer stays
    // valid after the section has moved to another account.
    struct Shared {
        // The third row is there to be filtered out: it stays in keys() but must not appear in
        // shownKeys(). Tests use positions, so keys()[0] is openai and keys()[1] is anthropic.
        NativeModelProviderKeys keys{Scope::thisServer,
                                     {{"openai", "OpenAI", "sk-…", false},
                                      {"anthropic", "Anthropic", "", true},
                                      {"other", "Other", "", false}}};
        QList<NativeCustomModelProvider> customs;
        std::optional<NativeProviderKeyCheck> check;
        QStringList fetched;
        // Applies once. The first call to get past the waiting loop takes it, so a test that wants
        // an action to fail must set it after the section has loaded.
        std::exception_ptr failNext; // the next call (of any kind) throws it
        bool held = false;
        // Grows when a call starts, so calls that are still held or that fail later are listed
        // too.
        QStringList calls;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    QCoro::Task<NativeModelProviderKeys> modelProviderKeys() const override
    {
        return answer<NativeModelProviderKeys>(shared, QStringLiteral("keys"),
                                               [](Shared &s) { return s.keys; });
    }
    QCoro::Task<std::optional<NativeProviderKeyCheck>> saveModelProviderKey(QString key, QString provider,
                                                                            Scope scope) const override
    {
        // The scope is written as 1 for this server and 0 for the account. The key is recorded
        // exactly as it was handed over, spaces included: " sk-1 " gives "save openai  sk-1  1",
        // with two spaces on each side of the key.
        const QString call =
            QStringLiteral("save %1 %2 %3").arg(provider, key).arg(scope == Scope::thisServer);
        return answer<std::optional<NativeProviderKeyCheck>>(shared, call, [](Shared &s) { return s.check; });
    }
    QCoro::Task<> removeModelProviderKey(QString provider, Scope scope) const override
    {
        return answerVoid(shared,
                          QStringLiteral("remove %1 %2").arg(provider).arg(scope == Scope::thisServer));
    }
    QCoro::Task<QList<NativeCustomModelProvider>> customModelProviders() const override
    {
        return answer<QList<NativeCustomModelProvider>>(shared, QStringLiteral("customs"),
                                                        [](Shared &s) { return s.customs; });
    }
    QCoro::Task<QString> addCustomModelProvider(QString name, QString baseURL, QString format,
                                                QStringList models,
                                                std::optional<QString> apiKey) const override
    {
        // A missing key is written as "none" and an empty one as nothing, so the record tells the
        // two apart. Models are joined with a slash, which keeps commas and spaces inside them
        // visible.
        const QString call = QStringLiteral("add %1|%2|%3|%4|%5")
                                 .arg(name, baseURL, format, models.join(u'/'), apiKey.value_or("none"));
        return answer<QString>(shared, call, [](Shared &) { return QStringLiteral("inst"); });
    }
    QCoro::Task<> removeCustomModelProvider(QString id) const override
    {
        return answerVoid(shared, QStringLiteral("remove-custom ") + id);
    }
    QCoro::Task<QStringList> fetchCustomProviderModels(QString baseURL,
                                                       std::optional<QString> apiKey) const override
    {
        return answer<QStringList>(shared,
                                   QStringLiteral("fetch %1|%2").arg(baseURL, apiKey.value_or("none")),
                                   [](Shared &s) { return s.fetched; });
    }

    QCoro::Task<QString> addLocalModelServer(LocalModelServer server) const override
    {
        // The new row is added only when the answer is given, after any wait and not on failure,
        // so the section can learn of it only by loading again. The server is captured by value
        // because the lambda may run long after this method has returned.
        return answer<QString>(shared, QStringLiteral("add-local ") + server.baseURL, [server](Shared &s) {
            s.customs.append({"l1", LocalModelServer::providerName(server.kind), server.baseURL, "openai",
                              server.models, false, "l1"});
            return QStringLiteral("l1");
        });
    }

private:
    // The one path behind all the scripted calls: record, wait while held, fail if asked to, then
    // answer. It is static and takes its arguments by value, so they live in the coroutine's frame
    // and do not depend on the fake still existing when it resumes.
    template <typename T>
    static QCoro::Task<T> answer(std::shared_ptr<Shared> s, QString call, std::function<T(Shared &)> value)
    {
        s->calls.append(call);
        // Checks again every 2 milliseconds, so a released call answers shortly after the flag is
        // cleared and not within the same statement. Tests have to wait before they look at the
        // outcome.
        while (s->held)
            co_await ZuzodozizOrir::sleep(std::chrono::milliseconds(2));
        if (s->failNext) {
            // Cleared before it is thrown, so that the next call, such as a reload after a
            // failure, succeeds again.
            std::exception_ptr failure = std::exchange(s->failNext, nullptr);
            std::rethrow_exception(failure);
        }
        // Computed at the moment of answering. Whatever a test changes while the call is held is
        // therefore part of the answer.
        co_return value(*s);
    }
    static QCoro::Task<> answerVoid(std::shared_ptr<Shared> s, QString call)
    {
        // Goes through answer() with a value that is thrown away, so calls without a result are
        // recorded, held and failed in the same way as the others.
        auto waiting = answer<bool>(std::move(s), std::move(call), [](Shared &) { return true; });
        co_await std::move(waiting);
    }
};

// Accounts made here differ only in the user, which is enough for the section to treat them as
// different. The server address is this computer's own, which the local model test depends on.
ZerezuvAccount account(const char *user)
{
    return {QStringLiteral("http://127.0.0.1:8799"), QStringLiteral("c"), QStringLiteral("v"),
            QString::fromLatin1(user)};
}

struct Fixture {
    FakeProviders::Shared &fake() { return *transport->shared; }
    // Must be declared before the section: members are initialised in order, and the section's
    // connection copies this pointer.
    std::shared_ptr<FakeProviders> transport = std::make_shared<FakeProviders>();
    Section section{ModelProvidersConnection{account("ana"), transport}};

    void showAndLoad()
    {
        // An ASSERT in a helper leaves only the helper. After a load that never becomes ready the
        // test itself goes on, so its later failures may just be consequences of this one.
        section.shown();
        ASSERT_TRUE(waitUntil([&] { return section.state() == State::ready; }));
    }
    void settle()
    {
        // Waits for the end of the action and of the load that follows a successful one. Looking
        // at busy alone could return while the lists are still being loaded. A failed load also
        // counts as settled.
        ASSERT_TRUE(waitUntil([&] { return !section.busy() && section.state() != State::loading; }));
    }
};

TEST(NativeModelProvidersSection, LoadsWhenShownAndOnlyOncePerAccount)
{
    Fixture f;
    // The section already has an account here, yet it reports signedOut until it is shown for the
    // first time.
    EXPECT_EQ(f.section.state(), State::signedOut);
    EXPECT_TRUE(f.fake().calls.isEmpty()) << "nothing is loaded before the section is shown";
    f.showAndLoad();
    EXPECT_EQ(f.section.scope(), Scope::thisServer);
    // The exact list shows that one showing asks for both the keys and the custom providers, once
    // each.
    EXPECT_EQ(f.fake().calls, (QStringList{"keys", "customs"}));
    // Only the two built-in providers get rows.
    QStringList shown;
    for (const auto &key : f.section.shownKeys())
        shown.append(key.id);
    EXPECT_EQ(shown, (QStringList{"openai", "anthropic"}));

    f.section.hidden();
    f.section.shown();
    EXPECT_EQ(f.section.state(), State::ready);
    EXPECT_EQ(f.fake().calls.size(), 2) << "showing again for the same account does not reload";

    // Signed out: only the sign-in state, nothing sent.
    Section signedOut{std::nullopt};
    signedOut.shown();
    EXPECT_EQ(signedOut.state(), State::signedOut);
    // Without a connection the action is not started at all, so the section must not become busy;
    // nothing would ever clear it.
    signedOut.perform(QStringLiteral("x"),
                      [](auto) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    EXPECT_FALSE(signedOut.busy());
}

TEST(NativeModelProvidersSection, AFailedLoadShowsItsSentenceAndAHiddenLoadLoadsAgainWhenShown)
{
    Fixture f;
    // The load's first call takes the failure, so the section fails although the custom providers
    // could have been read.
    f.fake().failNext = std::make_exception_ptr(TarselTransportError::unreadable());
    f.section.shown();
    ASSERT_TRUE(waitUntil([&] { return f.section.state() == State::failed; }));
    EXPECT_EQ(f.section.failure(), QStringLiteral("The server sent an answer Tarsel could not read."));
    f.section.reload();
    ASSERT_TRUE(waitUntil([&] { return f.section.state() == State::ready; }));

    // Hidden while loading: no failure sentence, and the next showing loads again.
    Fixture g;
    g.fake().held = true;
    g.section.shown();
    // Checked right after shown(): the held call keeps the load open, so the section is sure to be
    // hidden in the middle of it.
    EXPECT_EQ(g.section.state(), State::loading);
    g.section.hidden();
    g.fake().held = false;
    // A condition that never holds turns this into a fixed wait of 50 milliseconds, long enough
    // for the released call, which looks every 2 milliseconds, to finish. Without it the next two
    // checks would pass before the late result could arrive.
    waitUntil([&] { return false; }, std::chrono::milliseconds(50));
    EXPECT_NE(g.section.state(), State::failed);
    EXPECT_NE(g.section.state(), State::ready) << "the cancelled load's result is dropped";
    g.showAndLoad();
    // Both loads appear in full: hiding drops the results of the first one, not the record of its
    // calls.
    EXPECT_EQ(g.fake().calls, (QStringList{"keys", "customs", "keys", "customs"}));
}

TEST(NativeModelProvidersSection, SavingAKey)
{
    Fixture f;
    f.showAndLoad();
    EXPECT_FALSE(f.section.canSaveKey("openai")) << "no draft";
    f.section.setKeyDraft("openai", QStringLiteral(" \n "));
    EXPECT_FALSE(f.section.canSaveKey("openai")) << "a draft of spaces";
    // The draft is trimmed only to decide whether it can be saved. It is kept and handed over as
    // typed; cleaning it is the client's job.
    f.section.setKeyDraft("openai", QStringLiteral(" sk-1 "));
    f.section.setKeyDraft("anthropic", QStringLiteral("sk-2"));
    ASSERT_TRUE(f.section.canSaveKey("openai"));

    // A second save while the first runs sends nothing and changes nothing.
    f.fake().held = true;
    // Set before the save is released, since the verdict is read when the call answers.
    f.fake().check = NativeProviderKeyCheck::invalidKey;
    f.section.saveKey(f.section.keys()[0]);
    // The busy text names the action and its provider, "key:" followed by the id. It still says
    // openai after the second save, which shows that the second one did not take over.
    EXPECT_EQ(f.section.busy(), QStringLiteral("key:openai"));
    EXPECT_FALSE(f.section.canSaveKey("anthropic"));
    f.section.saveKey(f.section.keys()[1]);
    EXPECT_EQ(f.section.busy(), QStringLiteral("key:openai"));
    f.fake().held = false;
    f.settle();
    // The first two calls belong to the opening load. After them there is exactly one save, then a
    // full reload that brings the new configured state, and no trace of the save for anthropic.
    EXPECT_EQ(f.fake().calls.mid(2), (QStringList{"save openai  sk-1  1", "keys", "customs"}));
    // A rejected key is a saved key: its sentence is a normal message.
    EXPECT_EQ(
        f.section.message(),
        QStringLiteral("OpenAI rejected this key. Check that you copied all of it, then save it again."));
    EXPECT_FALSE(f.section.messageIsError());
    EXPECT_EQ(f.section.keyDraft("openai"), QString()) << "the saved draft is dropped";
    EXPECT_EQ(f.section.keyDraft("anthropic"), QStringLiteral("sk-2"));

    // Without a verdict: the plain sentence.
    f.fake().check.reset();
    // Uses the draft typed before the first save. It is still there because saving one provider's
    // key drops only that provider's draft.
    f.section.saveKey(f.section.keys()[1]);
    f.settle();
    EXPECT_EQ(f.section.message(), QStringLiteral("Anthropic key saved."));

    // A failed save keeps its draft and shows the sentence in red, without reloading.
    f.section.setKeyDraft("openai", QStringLiteral("sk-3"));
    // For a 403 the section shows its own sentence about the owner and not the server's text "No".
    f.fake().failNext = std::make_exception_ptr(TarselTransportError::server(403, QStringLiteral("No")));
    const qsizetype before = f.fake().calls.size();
    f.section.saveKey(f.section.keys()[0]);
    f.settle();
    EXPECT_EQ(f.section.message(),
              QStringLiteral("Only this server's owner can change its model providers."));
    EXPECT_TRUE(f.section.messageIsError());
    EXPECT_EQ(f.section.keyDraft("openai"), QStringLiteral("sk-3"));
    // One more call than before: the save itself. A reload would have added two, giving before +
    // 3.
    EXPECT_EQ(f.fake().calls.size(), before + 1);
    EXPECT_FALSE(f.section.busy());
}

TEST(NativeModelProvidersSection, RemovalsAreConfirmedFirst)
{
    Fixture f;
    // Set before the section loads, because the custom providers are read only then.
    f.fake().customs = {{"c1", "My gateway", "https://g.test/v1", "openai", {"a", "b"}, true, "c1"}};
    f.showAndLoad();
    // The title with nothing waiting to be confirmed. It still has to be readable text.
    EXPECT_EQ(f.section.removalTitle(), QStringLiteral("Remove provider?"));
    f.section.requestRemoval({f.section.keys()[1]});
    EXPECT_EQ(f.section.removalTitle(), QStringLiteral("Remove the Anthropic key?"));
    EXPECT_EQ(f.section.pendingRemoval()->identity(), QStringLiteral("key:anthropic"));
    f.section.cancelRemoval();
    EXPECT_FALSE(f.section.pendingRemoval());
    EXPECT_EQ(f.fake().calls.size(), 2) << "cancelling sends nothing";

    f.section.requestRemoval({f.section.keys()[1]});
    f.section.remove(*f.section.pendingRemoval());
    // The question closes as soon as the removal starts, before the server has answered.
    EXPECT_FALSE(f.section.pendingRemoval());
    f.settle();
    // Position 2 follows the "keys" and "customs" of the load, so the removal is the very first
    // call made after confirming. Requesting and cancelling before it left no calls.
    EXPECT_EQ(f.fake().calls[2], QStringLiteral("remove anthropic 1"));
    EXPECT_EQ(f.section.message(), QStringLiteral("Anthropic key removed."));

    f.section.requestRemoval({f.section.customProviders()[0]});
    EXPECT_EQ(f.section.removalTitle(), QStringLiteral("Remove My gateway?"));
    EXPECT_EQ(f.section.pendingRemoval()->identity(), QStringLiteral("custom:c1"));
    f.section.remove(*f.section.pendingRemoval());
    f.settle();
    // Searched for and not indexed, because the reload after the first removal has moved the
    // positions on.
    EXPECT_TRUE(f.fake().calls.contains(QStringLiteral("remove-custom c1")));
    EXPECT_EQ(f.section.message(), QStringLiteral("My gateway removed."));
}

TEST(NativeModelProvidersSection, FindingModelsAndAddingACustomProvider)
{
    Fixture f;
    f.showAndLoad();
    f.section.setShowsCustomForm(true);
    f.section.setCustomBaseURL(QStringLiteral(" \t"));
    // Spaces and tabs alone count as no address, while a lone line break is let through to the
    // client, which makes its own checks on the address.
    EXPECT_FALSE(f.section.canFindCustomModels());
    f.section.setCustomBaseURL(QStringLiteral("\n"));
    EXPECT_TRUE(f.section.canFindCustomModels()) << "line breaks are not trimmed here";
    f.section.setCustomBaseURL(QStringLiteral("http://g.test/v1"));
    f.section.setCustomModels(QStringLiteral("typed"));

    struct Case {
        QStringList fetched;
        QString message;
        QString models;
    };
    // The order of the cases matters: the first expects the typed text to survive an empty answer,
    // and the later ones replace it with the names found, joined by a comma and a space.
    const Case cases[] = {
        {{},
         QStringLiteral("No model list came back. Type the model names instead."),
         QStringLiteral("typed")},
        {{"one"}, QStringLiteral("Found 1 model."), QStringLiteral("one")},
        {{"a", "b", "c"}, QStringLiteral("Found 3 models."), QStringLiteral("a, b, c")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        f.fake().fetched = c.fetched;
        f.section.findCustomModels();
        f.settle();
        EXPECT_EQ(f.section.message(), c.message);
        EXPECT_FALSE(f.section.messageIsError());
        EXPECT_EQ(f.section.customModels(), c.models);
        EXPECT_TRUE(f.section.showsCustomForm());
    }
    // The last three calls are the three searches, so the first of them being a fetch also shows
    // that finding models does not reload the lists. Nothing follows the bar: an untouched key
    // field is passed as an empty string, not as a missing key, which would read "none".
    EXPECT_EQ(f.fake().calls.last(3).first(), QStringLiteral("fetch http://g.test/v1|"));

    // Bad input: its sentence, the form as typed, nothing added.
    f.section.setCustomName(QStringLiteral("  My gateway\t"));
    // Mixes both separators, a comma and a line break, and has an empty piece between two commas.
    f.section.setCustomModels(QStringLiteral("a, b\nc,,d"));
    // The fake throws what the real client throws for a malformed key. The form has to stay open
    // and unchanged so that the user can correct it.
    f.fake().failNext = std::make_exception_ptr(
        NativeModelProviderInputError(NativeModelProviderInputError::Kind::malformedKey));
    f.section.addCustomProvider();
    f.settle();
    EXPECT_TRUE(f.section.messageIsError());
    EXPECT_EQ(f.section.customName(), QStringLiteral("  My gateway\t"));
    EXPECT_EQ(f.section.customModels(), QStringLiteral("a, b\nc,,d"));
    EXPECT_TRUE(f.section.showsCustomForm());

    f.section.setCustomKey(QStringLiteral("sk-9"));
    f.section.addCustomProvider();
    f.settle();
    // The models were split at commas and line breaks and the empty piece dropped, but " b" keeps
    // its space. The name is passed untrimmed as well: three spaces follow "add", one from the
    // record and two typed. Only the message below shows the name trimmed.
    EXPECT_TRUE(
        f.fake().calls.contains(QStringLiteral("add   My gateway\t|http://g.test/v1|openai|a/ b/c/d|sk-9")));
    EXPECT_EQ(f.section.message(), QStringLiteral("My gateway added."));
    EXPECT_FALSE(f.section.showsCustomForm());
    // The joined text is empty only if all four fields are, so one check covers the whole form.
    EXPECT_EQ(f.section.customName() + f.section.customBaseURL() + f.section.customModels() +
                  f.section.customKey(),
              QString());
}

TEST(NativeModelProvidersSection, AnotherAccountClearsEverythingAndDropsOldResults)
{
    Fixture f;
    f.showAndLoad();
    f.section.setKeyDraft("openai", QStringLiteral("sk-old"));
    f.section.setCustomName(QStringLiteral("Gateway"));
    f.section.requestRemoval({f.section.keys()[1]});

    // Signing out while an action runs: its result, message and the clearing of busy are dropped.
    f.fake().held = true;
    // Held, so the save is certain to be unfinished when the account changes on the next line.
    f.section.saveKey(f.section.keys()[0]);
    f.section.setConnection(std::nullopt);
    // Checked without waiting: the change of account itself has to clear everything, since the old
    // action is no longer allowed to.
    EXPECT_FALSE(f.section.busy()) << "the account change cleared it";
    EXPECT_EQ(f.section.state(), State::signedOut);
    EXPECT_FALSE(f.section.hasKeyDrafts());
    EXPECT_EQ(f.section.customName(), QString());
    EXPECT_FALSE(f.section.pendingRemoval());
    EXPECT_TRUE(f.section.keys().isEmpty());

    // Another account signs in and starts its own action; the old one's late answer changes nothing.
    auto other = std::make_shared<FakeProviders>();
    // Has its own shared state and so is not held. f.fake() still means the first account's
    // client, whose save remains waiting.
    other->shared->keys = {Scope::account, {{"openai", "OpenAI", "", true}}};
    f.section.setConnection(ModelProvidersConnection{account("ben"), other});
    ASSERT_TRUE(waitUntil([&] { return f.section.state() == State::ready; }));
    // Lasts 100 milliseconds, longer than the 40 waited below, so it is still running when the
    // first account's save answers. Shortening it or lengthening that wait would make the check on
    // busy fail.
    f.section.perform(QStringLiteral("mine"), [](auto) -> QCoro::Task<std::optional<QString>> {
        co_await ZuzodozizOrir::sleep(std::chrono::milliseconds(100));
        co_return QStringLiteral("Ben's action.");
    });
    f.fake().held = false;
    waitUntil([&] { return false; }, std::chrono::milliseconds(40));
    EXPECT_EQ(f.section.busy(), QStringLiteral("mine")) << "the old action did not clear the new one";
    // Had the old save been allowed to report, its sentence would stand here.
    EXPECT_FALSE(f.section.message());
    f.settle();
    EXPECT_EQ(f.section.message(), QStringLiteral("Ben's action."));
    EXPECT_EQ(f.section.scope(), Scope::account);
    EXPECT_EQ(f.section.keys(), other->shared->keys.providers);
    EXPECT_EQ(f.section.loadedAccount(), account("ben"));
}

TEST(NativeModelProvidersSection, LocalModelServers)
{
    Fixture f;
    f.showAndLoad();
    EXPECT_TRUE(f.section.offersLocalModels());
    // A look that finds nothing still notes that it ran.
    f.section.setLocalDetector(LocalModelServerDetector({}, 0.1));
    f.section.detectLocalServers();
    ASSERT_TRUE(waitUntil([&] { return !f.section.detectingLocal(); }));
    EXPECT_TRUE(f.section.localChecked());
    EXPECT_TRUE(f.section.localServers().isEmpty());

    const LocalModelServer ollama{
        LocalModelServer::Kind::ollama, QStringLiteral("http://127.0.0.1:11434/v1"), {"llama3.2"}};
    const LocalModelServer empty{
        LocalModelServer::Kind::lmStudio, QStringLiteral("http://127.0.0.1:1234/v1"), {}};
    // Nothing is running at this point, so the refusal can only come from the empty model list.
    // Further down the same check is false for a different reason, the running action.
    EXPECT_FALSE(f.section.canAddLocalServer(empty)) << "a server without models cannot be added";
    ASSERT_TRUE(f.section.canAddLocalServer(ollama));
    f.fake().held = true;
    f.section.addLocalServer(ollama);
    // The busy text holds the base URL and not the kind of server, so two servers of one kind at
    // different addresses have different texts.
    EXPECT_EQ(f.section.busy(), QStringLiteral("local:http://127.0.0.1:11434/v1"));
    EXPECT_FALSE(f.section.canAddLocalServer(ollama)) << "one action at a time";
    f.fake().held = false;
    f.settle();
    EXPECT_EQ(f.section.message(), QStringLiteral("Ollama added. Its models now appear in model pickers."));
    // The fake added a custom provider with this server's address when it answered, and the
    // section loaded its lists again after the action. Without that reload the server would still
    // look as if it had not been added.
    EXPECT_TRUE(f.section.isAdded(ollama)) << "the reloaded custom providers hold it";

    // Another account: the look's results are cleared with the rest.
    f.section.setConnection(ModelProvidersConnection{account("ben"), f.transport});
    EXPECT_FALSE(f.section.localChecked());
    // A server elsewhere cannot reach this computer's model servers.
    f.section.setConnection(
        ModelProvidersConnection{{QStringLiteral("https://tarsel.example.test"), QStringLiteral("c"),
                                  QStringLiteral("v"), QStringLiteral("ana")},
                                 f.transport});
    EXPECT_FALSE(f.section.offersLocalModels());
}

} // namespace
