// The recovery key section's state and rules over an in-memory keychain and Drive: what a refresh finds,
// creating and confirming a code, restoring one, forgetting it, and what a change of sign-in does to each.
#include "TarselMacCore/Assistant/RecoveryKeySectionFakes.h"

#include "ZuzodozizOrir/Assistant/AssistantRecoveryCode.h"

#include <gtest/gtest.h>

#include <functional>

using namespace RecoveryKeySectionFakes;
using TestSupport::MemoryKeychain;
using TestSupport::waitUntil;
using Model = AssistantRecoveryKeySectionModel;
using KeyState = Model::KeyState;
using Content = Model::Content;
using Texts = Model::Texts;

namespace {

// Drives the section model through its public calls, with fakes for the session, identity server,
// Drive and keychain. A fixture prepares one signed-in account; a test then alters a fake either
// before the section appears, to affect the refresh, or after it, to affect a later key operation.
// Refreshes and key operations finish on the event loop, so tests wait for a condition before they
// read the outcome. Holding the identity answer stops a refresh or restore midway, which is how a
// change of sign-in is placed inside it. Outcomes are checked both in the model's state and
// messages and in what the keychain holds.
AssistantRecoveryKey keyOf(char byte)
{
    return AssistantRecoveryKey::fromRawRepresentation(QByteArray(32, byte));
}

// The bytes are copied out within the statement, because the temporary that the view looks into is
// gone at its end.
QByteArray rawKey(const AssistantRecoveryKey &key)
{
    return key.copyRawRepresentation().view().toByteArray();
}

// The code with its first key character replaced by another: still a well-formed code, of another key.
QString anotherWellFormedCode(const QString &code)
{
    QString changed = code;
    // The prefix has 7 characters, so index 7 is the first character of the key part.
    const qsizetype at = QStringLiteral("TRSLK1.").size();
    // The choice between two letters guarantees a change: "TRSLK1.A..." becomes "TRSLK1.B...", and
    // any other first character becomes A.
    changed[at] = changed[at] == u'A' ? u'B' : u'A';
    return changed;
}

// Member order matters. The accounts are minted from mint, which must be built before them, and
// the model comes last so that it is destroyed before the section it was made from.
struct Fixture {
    IdentityMint mint;
    AuthenticatedTarselAccount ada = mint.confirm(QStringLiteral("user-ada"));
    AuthenticatedTarselAccount bea = mint.confirm(QStringLiteral("user-bea"));
    Section section;
    // Held by pointer because the fakes must be filled in before the model is built, and because
    // the signed-out test builds a second one in its place.
    std::unique_ptr<Model> model;

    explicit Fixture(std::optional<QString> sessionUser = QStringLiteral("user-ada"),
                     Model::KeyMaker keys = {})
    {
        *section.live = mint.session(QStringLiteral("cookie-1"), sessionUser);
        // The identity answer and the Drive scope both start out as Ada's, so a plain fixture
        // refreshes and restores without error; tests break one of them at a time.
        section.identity->answer = ada;
        section.drive->signedInScope = ada.accountScopeIdentifier();
        model = std::make_unique<Model>(section.environment(std::move(keys)));
    }

    // Shows the section and waits for its refresh to write a result.
    void appear()
    {
        // Taken before the call so that a second appearance waits for a new answer. With one
        // answer already counted, comparing against zero would succeed at once on the old one.
        const int before = section.identity->answered;
        model->appear();
        // Signed out, no identity answer will ever come, so this wait is skipped. Without a client
        // none comes either, which is why noClients also ends it.
        if (*section.live)
            ASSERT_TRUE(waitUntil([&] { return section.identity->answered > before || *section.noClients; }));
        // The answer arriving is not yet the result being written; leaving the switching content
        // is. A failed ASSERT here returns from this helper only, and the test itself runs on.
        ASSERT_TRUE(waitUntil([&] { return model->content() != Content::switching; }));
    }

    // Useful only when the operation has raised its working flag by the time its call returns;
    // otherwise this would end before the work had begun.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }));
    }

    QString createCode()
    {
        model->createKey();
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. On a timeout the caller gets an empty string.
        EXPECT_TRUE(waitUntil([&] { return model->generatedCode().has_value(); }));
        return model->generatedCode().value_or(QString());
    }

    // The same user with a new cookie still counts as another sign-in. The model is not told here;
    // tests call accountMayHaveChanged when the host's notice should arrive.
    void signInAgain(const QString &cookie)
    {
        *section.live = mint.session(cookie, QStringLiteral("user-ada"));
    }
};

} // namespace

TEST(AssistantRecoveryKeySectionModel, RefreshDecidesTheStateByTheRecoveryKeyItemAlone)
{
    struct Case {
        const char *name;
        std::optional<QString> sessionUser;
        // Runs after the model is built and before it appears, so the refresh is the first to meet
        // the change.
        std::function<void(Fixture &)> arrange;
        KeyState expected;
    };
    // Missing requires a confirmed account and a read that found no item. A read error or a stored
    // key of 31 bytes, one short of the 32 used elsewhere, is failed instead, so that a damaged
    // key is not taken for an absent one.
    const Case cases[] = {
        {"no item", QStringLiteral("user-ada"), [](Fixture &) {}, KeyState::missing},
        {"a stored key", QStringLiteral("user-ada"),
         [](Fixture &f) { f.section.keychain->put(keyItem(f.ada), rawKey(keyOf('\x11'))); }, KeyState::saved},
        // The bundle item is not read by a refresh.
        {"only a bundle", QStringLiteral("user-ada"),
         [](Fixture &f) { f.section.keychain->put(bundleItem(f.ada), "TKB1"); }, KeyState::missing},
        {"the key of another account only", QStringLiteral("user-ada"),
         [](Fixture &f) { f.section.keychain->put(keyItem(f.bea), rawKey(keyOf('\x11'))); },
         KeyState::missing},
        {"a session without a user id accepts the server's", std::nullopt,
         [](Fixture &f) { f.section.identity->answer = f.bea; }, KeyState::missing},
        {"the server names another user", QStringLiteral("user-ada"),
         [](Fixture &f) { f.section.identity->answer = f.bea; }, KeyState::failed},
        {"the identity request fails", QStringLiteral("user-ada"),
         [](Fixture &f) { f.section.identity->answer.reset(); }, KeyState::failed},
        {"no client for the account", QStringLiteral("user-ada"),
         [](Fixture &f) { *f.section.noClients = true; }, KeyState::failed},
        {"the keyring read fails", QStringLiteral("user-ada"),
         [](Fixture &f) {
             f.section.keychain->failWith(MemoryKeychain::Operation::read,
                                          Platform::KeychainStatus::authFailed);
         },
         KeyState::failed},
        {"the stored key is unreadable", QStringLiteral("user-ada"),
         [](Fixture &f) { f.section.keychain->put(keyItem(f.ada), QByteArray(31, 'k')); }, KeyState::failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.sessionUser);
        c.arrange(f);
        f.appear();
        EXPECT_EQ(f.model->state(), c.expected);
        // A failed refresh also records the scope it ran for; that lets the content move on from
        // switching to the failure.
        EXPECT_EQ(f.model->loadedAccountScope(), f.model->currentScope());
        EXPECT_FALSE(f.model->message().has_value()) << "the error itself is never shown";
        // Failure at any stage leaves no verified account. Even when the identity was confirmed
        // and the keyring read failed afterwards, key operations stay closed.
        const bool verified = c.expected != KeyState::failed;
        EXPECT_EQ(f.model->verifiedAccount().has_value(), verified);
        EXPECT_EQ(f.model->keyOperationsReady(), verified);
        // One identity request per refresh, and none when no client could be made for the account.
        EXPECT_EQ(f.section.identity->calls, *f.section.noClients ? 0 : 1);
    }
}

TEST(AssistantRecoveryKeySectionModel, SignedOutAsksNothingAndFirstAppearanceShowsTheSwitchingIndicator)
{
    Fixture out;
    out.section.live->reset();
    // The fixture built its model while signed in, so a new one is made after the session is gone.
    out.model = std::make_unique<Model>(out.section.environment());
    // Before any refresh the checking indicator shows; a signed-out refresh asks the server nothing.
    EXPECT_EQ(out.model->content(), Content::loading);
    out.appear();
    EXPECT_EQ(out.model->content(), Content::signedOut);
    EXPECT_EQ(out.section.identity->calls, 0);
    EXPECT_FALSE(out.model->keyOperationsReady());

    // Signed in: the reset at the start clears the loaded scope, so "switching", never "checking".
    Fixture in;
    // Holding the answer keeps the refresh pending, so the content in between can be read without
    // a race.
    in.section.identity->held = true;
    in.model->appear();
    EXPECT_EQ(in.model->content(), Content::switching);
    EXPECT_EQ(in.model->state(), KeyState::loading);
    EXPECT_FALSE(in.model->canCreate());
    in.section.identity->held = false;
    ASSERT_TRUE(waitUntil([&] { return in.model->content() == Content::missing; }));

    // Signing out while shown resets and refreshes to the signed-out content.
    in.section.live->reset();
    in.model->accountMayHaveChanged();
    ASSERT_TRUE(waitUntil([&] { return in.model->content() == Content::signedOut; }));
}

TEST(AssistantRecoveryKeySectionModel, AResultOfAnotherSignInOrOfAHiddenSectionIsNeverShown)
{
    // The account changes while the identity request waits: its answer is dropped.
    Fixture f;
    f.section.identity->held = true;
    f.model->appear();
    // The request must be under way before the sign-in changes. Otherwise the refresh might start
    // with the new session and there would be no stale answer to drop.
    ASSERT_TRUE(waitUntil([&] { return f.section.identity->calls == 1; }));
    f.signInAgain(QStringLiteral("cookie-2"));
    f.section.identity->held = false;
    ASSERT_TRUE(waitUntil([&] { return f.section.identity->answered == 1; }));
    // Gives the resumed refresh its chance to write. Without this turn of the event loop, the
    // checks below could pass merely because it had not run yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.model->content(), Content::switching);
    EXPECT_FALSE(f.model->authenticatedAccount().has_value());
    EXPECT_FALSE(f.model->keyOperationsReady());
    // The host's notice resets for the new sign-in and refreshes it.
    f.model->accountMayHaveChanged();
    ASSERT_TRUE(waitUntil([&] { return f.model->content() == Content::missing; }));
    // One request whose answer was dropped and one for the new sign-in.
    EXPECT_EQ(f.section.identity->calls, 2);

    // Hidden while the refresh waits: it writes nothing; the next showing refreshes again.
    Fixture hidden;
    hidden.section.identity->held = true;
    hidden.model->appear();
    // Hiding does not stop the request, whose answer is still counted below; it is the result that
    // must be ignored.
    hidden.model->disappear();
    hidden.section.identity->held = false;
    ASSERT_TRUE(waitUntil([&] { return hidden.section.identity->answered == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(hidden.model->content(), Content::switching);
    hidden.appear();
    EXPECT_EQ(hidden.model->content(), Content::missing);
}

TEST(AssistantRecoveryKeySectionModel, ConfirmingTheCodeComparesKeysNotTexts)
{
    struct Case {
        const char *name;
        std::function<QString(const QString &)> retype;
        std::optional<QString> message; // none: saved
    };
    // Whitespace is forgiven at the ends only: a space after the first 20 characters is a
    // mismatch. The foreign character replaces the last one, so that text keeps its full length
    // and cannot be refused by length alone.
    const Case cases[] = {
        {"exactly as shown", [](const QString &code) -> QString { return code; }, std::nullopt},
        {"a trailing space", [](const QString &code) -> QString { return code + QLatin1Char(' '); },
         std::nullopt},
        {"a line break before and after",
         [](const QString &code) -> QString { return QLatin1Char('\n') + code + QLatin1String("\r\n"); },
         std::nullopt},
        {"another well-formed code", anotherWellFormedCode, Texts::mismatch()},
        {"truncated", [](const QString &code) -> QString { return code.chopped(1); }, Texts::mismatch()},
        {"a foreign character",
         [](const QString &code) -> QString { return code.chopped(1) + QLatin1Char('*'); },
         Texts::mismatch()},
        {"a space inside",
         [](const QString &code) -> QString { return code.left(20) + QLatin1Char(' ') + code.mid(20); },
         Texts::mismatch()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.appear();
        ASSERT_EQ(f.model->state(), KeyState::missing);
        const QString code = f.createCode();
        ASSERT_TRUE(code.startsWith(QLatin1String("TRSLK1.")));
        // 7 characters of prefix and 43 for the key, which is what 32 bytes take at six bits a
        // character.
        EXPECT_EQ(code.size(), 50);
        EXPECT_EQ(f.section.keychain->itemCount(), 0) << "creating stores nothing";
        EXPECT_FALSE(f.model->canSave()) << "an empty re-entry";
        const QString typed = c.retype(code);
        f.model->setConfirmationCode(typed);
        // Saving is open to any non-empty text. A wrong or malformed code is therefore found by
        // the save itself, which answers with the mismatch sentence.
        ASSERT_TRUE(f.model->canSave());
        f.model->saveGeneratedCode();
        f.settle();
        if (!c.message) {
            EXPECT_EQ(f.model->state(), KeyState::saved);
            EXPECT_EQ(f.model->message(), Texts::saved());
            EXPECT_FALSE(f.model->messageIsFailure());
            EXPECT_FALSE(f.model->generatedCode().has_value());
            EXPECT_TRUE(f.model->confirmationCode().isEmpty());
            // The key of the code shown, and a bundle of that key for the confirmed account.
            const AssistantRecoveryKey shown = AssistantRecoveryCode::decode(code);
            // Compared with the key decoded from the code on display, not with the typed text,
            // which may carry extra whitespace.
            EXPECT_EQ(f.section.keychain->value(keyItem(f.ada)), rawKey(shown));
            // The bundle is read back through the keychain code and compared by its recovery
            // secret, because the data key made during the save is not known to the test.
            const std::optional<AssistantKeyBundle> bundle = TestSupport::runTask(
                AssistantRecoveryKeychain::loadBundle(f.ada.accountScopeIdentifier(), f.section.keychain));
            ASSERT_TRUE(bundle.has_value());
            EXPECT_EQ(rawKey(bundle->recoverySecret()), rawKey(shown));
        } else {
            EXPECT_EQ(f.model->state(), KeyState::missing);
            EXPECT_EQ(f.model->message(), c.message);
            EXPECT_TRUE(f.model->messageIsFailure());
            // After a mismatch the code stays on display and the typed text stays as it was,
            // whitespace included, so the user can correct it. Nothing has been stored.
            EXPECT_EQ(f.model->generatedCode(), code);
            EXPECT_EQ(f.model->confirmationCode(), typed);
            EXPECT_EQ(f.section.keychain->itemCount(), 0);
        }
        EXPECT_FALSE(f.model->isWorking());
    }
}

TEST(AssistantRecoveryKeySectionModel, AFailedCreateOrSaveKeepsWhatTheUserHas)
{
    // Key generation fails: no code, the create sentence.
    Model::KeyMaker broken;
    broken.recoveryKey = []() -> AssistantRecoveryKey { throw std::runtime_error("no randomness"); };
    Fixture noKey(QStringLiteral("user-ada"), broken);
    noKey.appear();
    noKey.model->createKey();
    // Waits for the message because no code will appear; createCode would run into its timeout
    // here.
    ASSERT_TRUE(waitUntil([&] { return noKey.model->message().has_value(); }));
    EXPECT_EQ(noKey.model->message(), Texts::createFailed());
    EXPECT_FALSE(noKey.model->generatedCode().has_value());

    struct Case {
        const char *name;
        Model::KeyMaker keys;
        std::function<void(Fixture &)> arrange;
        // Whether the account has a key item afterwards, no matter whose key it is.
        bool keyStored;
    };
    Model::KeyMaker noDataKey;
    noDataKey.dataKey = []() -> AssistantDataKey { throw std::runtime_error("no randomness"); };
    // The rows show the order of a save. A failing data key leaves no key item, so the data key is
    // made before the first add; a bundle already in place leaves the new key item behind, so the
    // key is added before the bundle.
    const Case cases[] = {
        {"the data key cannot be made", noDataKey, [](Fixture &) {}, false},
        {"the keyring refuses the add",
         {},
         [](Fixture &f) {
             f.section.keychain->failWith(MemoryKeychain::Operation::add,
                                          Platform::KeychainStatus::authFailed);
         },
         false},
        // Another key arrived for the account since the refresh: never replaced.
        {"another key is stored",
         {},
         [](Fixture &f) { f.section.keychain->put(keyItem(f.ada), rawKey(keyOf('\x22'))); },
         true},
        // The key is added, the bundle is not: the key stays, and the next refresh reads "saved".
        {"another bundle is stored",
         {},
         [](Fixture &f) { f.section.keychain->put(bundleItem(f.ada), "TKB1 of another"); },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(QStringLiteral("user-ada"), c.keys);
        f.appear();
        const QString code = f.createCode();
        // Must come after the refresh and the creation. A key stored earlier would make the
        // refresh report saved, and there would be no code to confirm.
        c.arrange(f);
        f.model->setConfirmationCode(code);
        f.model->saveGeneratedCode();
        f.settle();
        EXPECT_EQ(f.model->message(), Texts::saveFailed());
        // The state stays missing even where a key item now exists, since a failed save does not
        // read the keychain again.
        EXPECT_EQ(f.model->state(), KeyState::missing);
        EXPECT_EQ(f.model->generatedCode(), code);
        EXPECT_EQ(f.model->confirmationCode(), code);
        EXPECT_EQ(f.section.keychain->value(keyItem(f.ada)).has_value(), c.keyStored);
        EXPECT_EQ(f.model->saveTitle(), Texts::save());
    }
}

TEST(AssistantRecoveryKeySectionModel, TheConfirmButtonTestsRawTextAndDiscardTouchesNothing)
{
    Fixture f;
    f.appear();
    f.createCode();
    f.model->setConfirmationCode(QStringLiteral("   "));
    EXPECT_TRUE(f.model->canSave()) << "spaces alone are not empty";
    // The refresh has already read the keychain, so the count is compared with this value and not
    // with zero.
    const qsizetype calls = f.section.keychain->calls().size();
    f.model->discard();
    EXPECT_FALSE(f.model->generatedCode().has_value());
    EXPECT_TRUE(f.model->confirmationCode().isEmpty());
    EXPECT_FALSE(f.model->message().has_value());
    EXPECT_EQ(f.model->content(), Content::missing);
    EXPECT_EQ(f.section.keychain->calls().size(), calls);
    // Without a code, a save does nothing at all.
    f.model->setConfirmationCode(QStringLiteral("TRSLK1.x"));
    // Checked without waiting: with no generated code, the call must return before it raises the
    // working flag.
    f.model->saveGeneratedCode();
    EXPECT_FALSE(f.model->isWorking());
    EXPECT_FALSE(f.model->message().has_value());
}

TEST(AssistantRecoveryKeySectionModel, RestoreFetchesTheBundleAndStoresBothItems)
{
    // Different byte values for the data key, key ID and recovery key make a mix-up between them
    // show in the comparisons.
    const AssistantDataKey driveDataKey = AssistantDataKey::fromRawRepresentation(QByteArray(32, '\x33'));
    const AssistantKeyID driveKeyID = AssistantKeyID::fromRawRepresentation(QByteArray(16, '\x44'));
    const AssistantRecoveryKey userKey = keyOf('\x55');
    const QString userCode = AssistantRecoveryCode::encode(userKey);
    struct Case {
        const char *name;
        QString typed;
        std::function<void(Fixture &)> arrange;
        bool restored;
        // Tells whether the restore gets as far as the identity request. A malformed code is
        // refused before it.
        bool asksServer;
    };
    // Wraps the same data key under a chosen recovery key for Ada's scope, so a test decides which
    // code can open it.
    const auto wrapUnder = [&](Fixture &f, const AssistantRecoveryKey &key) {
        return AssistantKeyEnvelopeCodec::wrap(driveDataKey, key, f.ada.accountScopeIdentifier(), driveKeyID);
    };
    // In the first row the matching wrap is the second one, so the restore must go on after a wrap
    // that does not open. The typed text also has whitespace around the code, which is accepted
    // here as in the confirmation.
    const Case cases[] = {
        {"a code that opens the account's wrap", QString(QLatin1String("  ") + userCode + QLatin1Char('\n')),
         [&](Fixture &f) {
             f.section.drive->wraps = {wrapUnder(f, keyOf('\x66')), wrapUnder(f, userKey)};
         },
         true, true},
        {"an account without wraps gets its first bundle", userCode, [](Fixture &) {}, true, true},
        {"a code that opens none", userCode,
         [&](Fixture &f) { f.section.drive->wraps = {wrapUnder(f, keyOf('\x66'))}; }, false, true},
        {"a malformed code", userCode.chopped(2), [](Fixture &) {}, false, false},
        {"the server now names another user", userCode,
         [](Fixture &f) { f.section.identity->answer = f.bea; }, false, true},
        {"the identity request fails", userCode, [](Fixture &f) { f.section.identity->answer.reset(); },
         false, true},
        {"Drive refuses the account", userCode, [](Fixture &f) { f.section.drive->signedInScope.reset(); },
         false, true},
        {"the keyring refuses the add", userCode,
         [](Fixture &f) {
             f.section.keychain->failWith(MemoryKeychain::Operation::add,
                                          Platform::KeychainStatus::authFailed);
         },
         false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.appear();
        EXPECT_FALSE(f.model->canRestore()) << "an empty restore field";
        f.model->setRestoreCode(c.typed);
        ASSERT_TRUE(f.model->canRestore());
        // Changed after the refresh has confirmed Ada, so the failure hits the restore's own
        // checks and not the first appearance.
        c.arrange(f);
        f.model->restoreKey();
        f.settle();
        // The refresh accounts for one identity request; a restore that gets that far adds the
        // second, since it confirms the account anew.
        EXPECT_EQ(f.section.identity->calls, c.asksServer ? 2 : 1);
        EXPECT_EQ(f.model->restoreTitle(), Texts::restore());
        if (c.restored) {
            EXPECT_EQ(f.model->state(), KeyState::saved);
            EXPECT_EQ(f.model->message(), Texts::restored());
            EXPECT_FALSE(f.model->messageIsFailure());
            EXPECT_TRUE(f.model->restoreCode().isEmpty());
            EXPECT_EQ(f.section.keychain->value(keyItem(f.ada)), rawKey(userKey));
            const std::optional<AssistantKeyBundle> bundle = TestSupport::runTask(
                AssistantRecoveryKeychain::loadBundle(f.ada.accountScopeIdentifier(), f.section.keychain));
            ASSERT_TRUE(bundle.has_value());
            EXPECT_EQ(rawKey(bundle->recoverySecret()), rawKey(userKey));
            // Without wraps on Drive the bundle's data key and ID are newly made, so there is
            // nothing to compare them with.
            if (!f.section.drive->wraps.isEmpty()) {
                EXPECT_TRUE(bundle->dataKey() == driveDataKey);
                EXPECT_EQ(bundle->keyID(), driveKeyID);
            }
        } else {
            EXPECT_EQ(f.model->state(), KeyState::missing);
            EXPECT_EQ(f.model->message(), Texts::restoreFailed());
            EXPECT_TRUE(f.model->messageIsFailure());
            EXPECT_EQ(f.model->restoreCode(), c.typed);
            // A failed restore leaves neither item behind, even when the add itself was refused,
            // and the state can still be read as missing.
            EXPECT_FALSE(f.section.keychain->value(keyItem(f.ada)).has_value());
            EXPECT_FALSE(f.section.keychain->value(bundleItem(f.ada)).has_value());
        }
    }
}

TEST(AssistantRecoveryKeySectionModel, ASignInElsewhereDuringARestoreEndsItWithoutWritingAnything)
{
    Fixture f;
    f.appear();
    f.model->setRestoreCode(AssistantRecoveryCode::encode(keyOf('\x55')));
    f.section.identity->held = true;
    f.model->restoreKey();
    // The second identity request is the restore's own. Waiting for it places the following steps
    // in the middle of the restore.
    ASSERT_TRUE(waitUntil([&] { return f.section.identity->calls == 2; }));
    // While it runs, every key operation waits and the button says so.
    EXPECT_EQ(f.model->restoreTitle(), Texts::restoring());
    EXPECT_FALSE(f.model->canCreate());
    EXPECT_FALSE(f.model->canRestore());
    // Called although canCreate is false, to show that the method itself refuses while another
    // operation runs, and not just the button.
    f.model->createKey();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.model->generatedCode().has_value());
    // The user signs in again in the app; the section resets for the new sign-in at once.
    f.signInAgain(QStringLiteral("cookie-2"));
    f.model->accountMayHaveChanged();
    EXPECT_TRUE(f.model->restoreCode().isEmpty());
    EXPECT_TRUE(f.model->isWorking()) << "the reset leaves the restore's guard in place";
    f.section.identity->held = false;
    // The refresh for the new sign-in and the end of the old restore may come in either order, so
    // both are awaited together.
    ASSERT_TRUE(waitUntil([&] { return f.model->content() == Content::missing && !f.model->isWorking(); }));
    EXPECT_EQ(f.section.keychain->itemCount(), 0);
    // The restore must check the sign-in again after its identity answer and before it turns to
    // Drive; a check placed later would already have asked on behalf of the old session.
    EXPECT_TRUE(f.section.drive->calls.isEmpty()) << "no bundle was asked for";
    EXPECT_FALSE(f.model->message().has_value()) << "nothing of the old restore is shown";
    EXPECT_TRUE(f.model->keyOperationsReady());
}

TEST(AssistantRecoveryKeySectionModel, ForgetRemovesBothItemsOnlyAfterConfirmation)
{
    Fixture f;
    f.section.keychain->put(keyItem(f.ada), rawKey(keyOf('\x11')));
    // The content need not be a readable bundle: the refresh looks at the key item, and forgetting
    // removes the item without needing its content.
    f.section.keychain->put(bundleItem(f.ada), "bundle");
    f.appear();
    ASSERT_EQ(f.model->state(), KeyState::saved);

    f.model->requestRemoval();
    EXPECT_TRUE(f.model->isConfirmingRemoval());
    f.model->cancelRemoval();
    EXPECT_FALSE(f.model->isConfirmingRemoval());
    EXPECT_EQ(f.section.keychain->itemCount(), 2) << "Cancel changes nothing";

    // A failed delete leaves the state and says so in red.
    f.section.keychain->failWith(MemoryKeychain::Operation::remove, Platform::KeychainStatus::authFailed);
    f.model->requestRemoval();
    f.model->forgetKey();
    // Read before settling, because the confirmation closes at once and does not wait for the
    // delete.
    EXPECT_FALSE(f.model->isConfirmingRemoval());
    f.settle();
    // The state still says saved, since a refused delete is no ground to claim that the key is
    // gone.
    EXPECT_EQ(f.model->state(), KeyState::saved);
    EXPECT_EQ(f.model->message(), Texts::removeFailed());
    EXPECT_TRUE(f.model->messageIsFailure());

    Fixture ok;
    ok.section.keychain->put(keyItem(ok.ada), rawKey(keyOf('\x11')));
    ok.section.keychain->put(bundleItem(ok.ada), "bundle");
    // A key of the other account in the same keychain, to show that removal goes by account scope.
    ok.section.keychain->put(keyItem(ok.bea), rawKey(keyOf('\x12')));
    ok.appear();
    ok.model->requestRemoval();
    ok.model->forgetKey();
    ok.settle();
    EXPECT_EQ(ok.model->state(), KeyState::missing);
    EXPECT_EQ(ok.model->message(), Texts::removed());
    EXPECT_FALSE(ok.model->messageIsFailure());
    EXPECT_FALSE(ok.section.keychain->value(keyItem(ok.ada)).has_value());
    EXPECT_FALSE(ok.section.keychain->value(bundleItem(ok.ada)).has_value());
    EXPECT_TRUE(ok.section.keychain->value(keyItem(ok.bea)).has_value()) << "only this account's items";
}

TEST(AssistantRecoveryKeySectionModel, ChangingTheAccountClearsEverythingTyped)
{
    Fixture f;
    f.appear();
    f.createCode();
    f.model->setConfirmationCode(QStringLiteral("typed"));
    f.model->setRestoreCode(QStringLiteral("also typed"));
    f.model->requestRemoval();
    // "typed" passes the non-empty test and fails the comparison with the code, which leaves a
    // message for the reset to clear.
    f.model->saveGeneratedCode(); // not a code: a failure message
    f.settle();
    ASSERT_TRUE(f.model->message().has_value());

    // With the refresh held, the checks below see what the reset did by itself, before any result
    // is written.
    f.section.identity->held = true;
    f.signInAgain(QStringLiteral("cookie-2"));
    f.model->accountMayHaveChanged();
    // Read straight after the call, so the clearing must happen synchronously; nothing typed for
    // the old sign-in may remain visible until the event loop next runs.
    EXPECT_FALSE(f.model->generatedCode().has_value());
    EXPECT_TRUE(f.model->confirmationCode().isEmpty());
    EXPECT_TRUE(f.model->restoreCode().isEmpty());
    EXPECT_FALSE(f.model->message().has_value());
    EXPECT_FALSE(f.model->isConfirmingRemoval());
    EXPECT_EQ(f.model->content(), Content::switching);
    f.section.identity->held = false;
    ASSERT_TRUE(waitUntil([&] { return f.model->content() == Content::missing; }));
    // The same scope again is no change.
    const int calls = f.section.identity->calls;
    // The section has already loaded this scope, so a repeated notice must not start another
    // identity request.
    f.model->accountMayHaveChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.section.identity->calls, calls);
}

TEST(AssistantRecoveryKeySectionModel, TheSentencesNameThisComputer)
{
    // Every failure begins with "Could not" (shown in red); no sentence names the Mac on this build.
    const QString failures[] = {Texts::createFailed(),  Texts::mismatch(),     Texts::saveFailed(),
                                Texts::restoreFailed(), Texts::removeFailed(), Texts::failed()};
    // isFailureText judges by the sentence itself, so rewording a failure text can also change how
    // it is shown.
    for (const QString &text : failures)
        EXPECT_TRUE(Model::isFailureText(text)) << text.toStdString();
    for (const QString &text : {Texts::saved(), Texts::restored(), Texts::removed()})
        EXPECT_FALSE(Model::isFailureText(text)) << text.toStdString();
#if !defined(Q_OS_MACOS)
    // The exact wording is compared only off macOS; the prefix checks above apply on both.
    EXPECT_EQ(Texts::saved(), u"Recovery key saved on this computer. Connect Google Drive to sync Ask Tarsel "
                              u"history.");
    EXPECT_EQ(Texts::removalMessage(), u"This removes only the local keyring copy. You will need your saved "
                                       u"recovery code to unlock encrypted history on this computer again.");
    EXPECT_EQ(Texts::stored(), u"Recovery key stored in this computer's keyring");
    EXPECT_EQ(Texts::saveFailed(), u"Could not save this recovery key in the keyring. Your displayed code is "
                                   u"still available; try again.");
#endif
}

// Where the account's server keeps the history in its own folder on this computer, a saved key does not
// send the user to connect Drive: there is none to connect.
TEST(AssistantRecoveryKeySectionModel, OnAServerThatKeepsTheHistoryTheSavedKeyNamesThatServer)
{
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept by this computer's server" : "kept in Drive");
        // The flag is set after the model is built and before it appears, so the model has to look
        // it up later and not fix the answer at construction.
        Fixture f;
        *f.section.keptByThisServer = kept;
        f.appear();
        const QString code = f.createCode();
        f.model->setConfirmationCode(code);
        f.model->saveGeneratedCode();
        f.settle();
        ASSERT_EQ(f.model->state(), KeyState::saved);
        EXPECT_EQ(f.model->message(), kept ? Texts::savedOnThisServer() : Texts::saved());
        // Holds in both directions: Drive is named when the history is kept there and not named
        // otherwise. A missing message would read as an empty text and pass for the server case,
        // which the comparison above rules out.
        EXPECT_EQ(f.model->message().value_or(QString()).contains(u"Drive"_qs), !kept)
            << f.model->message().value_or(QString()).toStdString();
    }
#if !defined(Q_OS_MACOS)
    EXPECT_EQ(Texts::savedOnThisServer(),
              u"Recovery key saved on this computer. Ask Tarsel history is kept by "
              u"this computer's Tarsel server.");
#endif
}
