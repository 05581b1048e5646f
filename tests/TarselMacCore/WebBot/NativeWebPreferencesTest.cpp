// The web application's preferences kept for it between web views: which keys, how much, and the script
// that brings them back.
#include "TarselMacCore/WebBot/NativeWebPreferences.h"

#include "Platform/Preferences.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace TarselMacCore;

namespace {

const QUrl page("http://127.0.0.1:8799/app/bot");

// Joins one preferences store with the object under test, so a test can look at the raw copy
// behind that object's back. The order of the members matters: defaults is initialised first
// because the initialiser of preferences passes it to make. The result of make is dereferenced
// unchecked, which holds because page has an http origin.
struct Fixture {
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    NativeWebPreferences preferences = *NativeWebPreferences::make(page, defaults);

    // Reads the dictionary as it lies in the store, with no limits applied. A missing dictionary
    // comes back as JSON null, which does not compare equal to an empty object.
    nlohmann::json stored() const
    {
        return defaults->dictionaryValue(preferences.storageKey()).value_or(nlohmann::json());
    }
    // Writes past the checks of persist, which is how tests plant copies that are over-full or of
    // the wrong shape.
    void store(const nlohmann::json &dictionary)
    {
        defaults->setDictionary(preferences.storageKey(), dictionary);
    }
};

// Pads the number to three digits so that text order and number order agree: 5 gives k005 and 126
// gives k126. Unpadded, k10 would sort before k2 and the tests on ascending order would expect the
// wrong keys.
QString shortcut(int index)
{
    return QStringLiteral("tarsel:shortcuts:v1:k%1").arg(index, 3, 10, QLatin1Char('0'));
}

} // namespace

TEST(NativeWebPreferences, CanonicalOriginsAndStorageKeys)
{
    // An origin is the scheme and host in lower case plus an explicit port: 443 is filled in for
    // https and 80 for http. A port that is given stays, so https on port 80 remains distinct from
    // http. Another scheme, or https without a host, has no origin.
    const struct {
        QString url;
        std::optional<QString> origin;
    } cases[] = {
        {"https://host", QString("https://host:443")},
        {"https://HOST:443/some/path", QString("https://host:443")},
        {"HTTP://Host.Test/x?y#z", QString("http://host.test:80")},
        {"http://host:8080", QString("http://host:8080")},
        {"https://host:80", QString("https://host:80")},
        {"ftp://host", std::nullopt},
        {"file:///tmp/x", std::nullopt},
        {"about:blank", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NativeWebPreferences::canonicalOrigin(QUrl(c.url)), c.origin) << c.url.toStdString();

    auto defaults = std::make_shared<Platform::Preferences>();
    const auto a = NativeWebPreferences::make(QUrl("https://host"), defaults);
    const auto b = NativeWebPreferences::make(QUrl("https://HOST:443/some/path"), defaults);
    const auto c = NativeWebPreferences::make(QUrl("http://host:8080"), defaults);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->storageKey(), "tarsel.native.web.preferences.v1.aHR0cHM6Ly9ob3N0OjQ0Mw==");
    EXPECT_EQ(a->storageKey(), b->storageKey());
    // The same host over http gets port 80 and so another key, which keeps the two schemes from
    // sharing preferences.
    EXPECT_NE(a->storageKey(), NativeWebPreferences::make(QUrl("http://host"), defaults)->storageKey());
    EXPECT_EQ(c->storageKey(), "tarsel.native.web.preferences.v1." +
                                   QString::fromLatin1(QByteArray("http://host:8080").toBase64()));
    // An address without an origin yields no object at all, so callers have to check the result of
    // make.
    EXPECT_FALSE(NativeWebPreferences::make(QUrl("ftp://host"), defaults));
}

TEST(NativeWebPreferences, PersistableKeys)
{
    const QString plain768(768, u'a');
    // The two fixed names must match whole and in the same case. The two tarsel: families need 1
    // to 768 characters after v1:. A percent sign passes only with two hex digits behind it, so
    // %40 is taken while %4G and a bare % are not. The trailing line break is worth its own case
    // because $ in a regular expression can match just before a final one.
    const struct {
        QString key;
        bool persistable;
    } cases[] = {
        {"tarsel.notifications.muted", true},
        {"tarselbot.theme", true},
        {"tarselbot.theme.x", false},
        {"Tarselbot.theme", false},
        {"tarsel:default-teammate:v1:acct-1", true},
        {"tarsel:shortcuts:v1:user%40host.test", true},
        {"tarsel:shortcuts:v1:a.b_c!d~e*f'g(h)i-j", true},
        {"tarsel:shortcuts:v1:", false},
        {"tarsel:default-teammate:v1:", false},
        {"tarsel:shortcuts:v1:a/b", false},
        {"tarsel:shortcuts:v1:a b", false},
        {"tarsel:shortcuts:v1:50%", false},
        {"tarsel:shortcuts:v1:%4G", false},
        {"tarsel:shortcuts:v1:a\n", false},
        {"tarsel:shortcuts:v1:" + plain768, true},
        {"tarsel:shortcuts:v1:" + plain768 + u'a', false},
        {"tarsel:shortcuts:v2:a", false},
        {"other", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NativeWebPreferences::isPersistableKey(c.key), c.persistable)
            << c.key.left(40).toStdString();
}

TEST(NativeWebPreferences, WritesWithinTheLimits)
{
    Fixture f;
    // 8192 bytes is the longest value that is still taken; one more is refused.
    const QString fullValue(8192, u'v');
    f.preferences.persist("tarselbot.theme", QString("dark"));
    f.preferences.persist("tarsel.notifications.muted", fullValue);
    f.preferences.persist("tarsel.notifications.muted",
                          fullValue + u'v'); // over the limit: the old value stays
    // This text has only 4097 characters, so a limit counted in characters instead of bytes would
    // let it replace "dark".
    f.preferences.persist("tarselbot.theme", QString("é").repeated(4097)); // 8194 bytes in UTF-8
    f.preferences.persist("not.allowed", QString("x"));
    EXPECT_EQ(f.stored(), (nlohmann::json{{"tarselbot.theme", "dark"},
                                          {"tarsel.notifications.muted", fullValue.toStdString()}}));

    // No value means removal. Only the named key goes; the other entry stays as it was.
    f.preferences.persist("tarselbot.theme", std::nullopt);
    EXPECT_EQ(f.stored(), (nlohmann::json{{"tarsel.notifications.muted", fullValue.toStdString()}}));
}

TEST(NativeWebPreferences, EntryLimit)
{
    Fixture f;
    // Filled to exactly 128 entries, the most the copy may hold, so that the next new key is the
    // first one too many.
    nlohmann::json full = nlohmann::json::object();
    for (int i = 0; i < 128; ++i)
        full[shortcut(i).toStdString()] = "v";
    f.store(full);
    f.preferences.persist("tarselbot.theme", QString("dark")); // a 129th entry is refused
    EXPECT_EQ(f.stored(), full);
    // Replacing a value does not raise the number of entries, so a full copy still takes it.
    f.preferences.persist(shortcut(5), QString("changed")); // an existing key is taken
    EXPECT_EQ(f.stored()[shortcut(5).toStdString()], "changed");
    EXPECT_EQ(f.stored().size(), 128u);

    // An over-full copy reads as its first 128 keys in ascending order.
    full["tarsel:default-teammate:v1:a"] = "first";
    // The copy now has 129 entries. The added key sorts before the shortcuts because d comes
    // before s, so it takes the first place and 127 shortcuts, k000 to k126, fill the rest. k127
    // is the one cut off.
    f.store(full);
    const auto snapshot = f.preferences.snapshot();
    // Has to stop the test on failure, since the next two lines dereference the ends of the map.
    ASSERT_EQ(snapshot.size(), 128u);
    EXPECT_EQ(snapshot.begin()->first, "tarsel:default-teammate:v1:a");
    EXPECT_EQ(snapshot.rbegin()->first, shortcut(126));
}

TEST(NativeWebPreferences, SnapshotSkipsWithoutStopping)
{
    Fixture f;
    // With a key of 24 characters each entry weighs 8024 bytes. Eight make 64192, and a ninth
    // would bring 72216, over the limit of 65536.
    const std::string big(8000, 'b');
    nlohmann::json dictionary = nlohmann::json::object();
    // 8 values of 8000 bytes fit under 65536 with their keys; the 9th would not, yet the small entry after
    // it is still taken, as is the one after an over-long value and an unknown key.
    for (int i = 0; i < 9; ++i)
        dictionary[shortcut(i).toStdString()] = big;
    dictionary["tarsel:shortcuts:v1:l"] = std::string(8193, 'x');
    dictionary["tarsel:shortcuts:v1:m-unknown/slash"] = "x";
    // Sorts behind every tarsel: key, because the colon comes before b. It is therefore reached
    // only after the entries that are skipped, and its 19 bytes still fit.
    dictionary["tarselbot.theme"] = "dark";
    f.store(dictionary);
    const auto snapshot = f.preferences.snapshot();
    std::vector<QString> keys;
    for (const auto &entry : snapshot)
        keys.push_back(entry.first);
    std::vector<QString> expected;
    for (int i = 0; i < 8; ++i)
        expected.push_back(shortcut(i));
    expected.push_back("tarselbot.theme");
    EXPECT_EQ(keys, expected);

    // A write over the byte limit is refused; a removal rewrites the copy as the snapshot cut it.
    f.preferences.persist("tarsel.notifications.muted", QString::fromStdString(big));
    // The raw copy keeps all 12 planted entries: a refused write does not tidy up what was stored
    // before.
    EXPECT_EQ(f.stored(), dictionary);
    // Removing a key that was never there still writes the copy back. What remains is the
    // snapshot: eight shortcuts and the theme, nine entries.
    f.preferences.persist("tarsel:default-teammate:v1:never-stored", std::nullopt);
    EXPECT_EQ(f.stored().size(), 9u);
    EXPECT_TRUE(f.stored().contains("tarselbot.theme"));
    EXPECT_FALSE(f.stored().contains(shortcut(8).toStdString()));
}

TEST(NativeWebPreferences, WrongShapeReadsAsEmpty)
{
    Fixture f;
    // One value that is not text spoils the whole dictionary. The theme beside it is well formed
    // and is not read either.
    f.store(nlohmann::json{{"tarselbot.theme", "dark"}, {"tarsel.notifications.muted", true}});
    EXPECT_TRUE(f.preferences.snapshot().empty());
    f.defaults->setString(f.preferences.storageKey(), "not a dictionary");
    EXPECT_TRUE(f.preferences.snapshot().empty());
    // A write over an unreadable copy starts from nothing and puts a proper dictionary in the
    // place of the plain text.
    f.preferences.persist("tarselbot.theme", QString("light"));
    EXPECT_EQ(f.stored(), (nlohmann::json{{"tarselbot.theme", "light"}}));
}

TEST(NativeWebPreferences, AcceptsOnlyPagesOfItsOrigin)
{
    Fixture f;
    // Scheme, host and port must all agree, and the path is free. Hosts are compared as text, so
    // localhost is not taken for 127.0.0.1. Pages without an origin, such as about:blank, are
    // refused.
    const struct {
        QString page;
        bool accepted;
    } cases[] = {
        {"http://127.0.0.1:8799/app/bot/task/1", true},
        {"HTTP://127.0.0.1:8799/other", true},
        {"http://127.0.0.1:8800/app/bot", false},
        {"https://127.0.0.1:8799/app/bot", false},
        {"http://localhost:8799/app/bot", false},
        {"about:blank", false},
        {"data:text/html,x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(f.preferences.accepts(QUrl(c.page)), c.accepted) << c.page.toStdString();
}

TEST(NativeWebPreferences, UserScriptSeedsTheSnapshot)
{
    Fixture f;
    // A script exists even with an empty store, since it also has to intercept the page's later
    // writes.
    const QString empty = *f.preferences.userScript();
    EXPECT_TRUE(empty.startsWith("(() => {\n  const initial = {};\n")) << empty.left(60).toStdString();
    EXPECT_TRUE(empty.endsWith("})();\n"));
    // The page's own allow rule, the handler's name and both intercepted operations are in the script even
    // with nothing stored.
    for (const char *part :
         {"tarsel.notifications.muted", "tarselbot.theme", "(?:default-teammate|shortcuts):v1:", "{1,768}",
          "messageHandlers.tarselNativePreferences", "proto.setItem", "proto.removeItem", "value: null"})
        EXPECT_TRUE(empty.contains(QLatin1String(part))) << part;

    f.store(nlohmann::json{
        {"tarselbot.theme", "dark \"night\""}, {"tarsel.notifications.muted", "true"}, {"not.allowed", "x"}});
    // The entry that is not allowed is dropped and the others appear in ascending order, the dot
    // sorting before b. Quotes within a value are escaped, so a stored text cannot end the string
    // it sits in.
    const QString seeded = *f.preferences.userScript();
    EXPECT_TRUE(seeded.startsWith(
        "(() => {\n  const initial = {\"tarsel.notifications.muted\":\"true\",\"tarselbot.theme\":\"dark "
        "\\\"night\\\"\"};\n"))
        << seeded.left(120).toStdString();
    // The first semicolon closes the line with the initial values, as none of the stored values
    // contains one. Everything from there on must be identical, so stored data changes that one
    // literal and nothing else.
    EXPECT_EQ(seeded.mid(seeded.indexOf(u';')), empty.mid(empty.indexOf(u';')));
}
