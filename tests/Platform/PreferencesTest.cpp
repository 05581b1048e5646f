// Preferences keep every key text exactly and every value's type through a restart, and tell each
// observer of a key about its changes.
#include "Platform/Preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using Platform::Preferences;

namespace {

// Keys that a settings format with groups or escapes would fold, split or lose.
const QStringList awkwardKeys{
    QStringLiteral("a/b"),
    QStringLiteral("a//b"),
    QStringLiteral("/a/b/"),
    QStringLiteral("a\\b"),
    QStringLiteral("x+y="),
    QStringLiteral("%2F"),
    QStringLiteral("%252F"),
    QStringLiteral(":"),
    QStringLiteral("tarsel.account-roster.consent:user%2F1"),
    QStringLiteral("web.origin:aHR0cHM6Ly9hLmV4YW1wbGU/Lz0+"),
    QStringLiteral(""),
    QStringLiteral(" spaced key "),
    QStringLiteral("a=b;c#d[e]"),
    QStringLiteral("Grüße 日本語 🦊"),
    QString(4000, QLatin1Char('k')) + QStringLiteral("/end"),
};

// The index modulo 5 picks the type and also feeds the value, and expectValue repeats the same
// rule, so the two must be changed together. Index 6, for example, stores a string. The 15 awkward
// keys give each of the five types three keys.
void putValue(Preferences &preferences, const QString &key, int index)
{
    switch (index % 5) {
    case 0:
        // Type 0 falls on indexes 0, 5 and 10, which store true, false and true, so both bool
        // values make the trip.
        preferences.setBool(key, index % 2 == 0);
        break;
    case 1:
        preferences.setString(key, key + QStringLiteral(" value"));
        break;
    case 2:
        // Index 2 stores 4000000002, which is above the largest signed 32-bit number, so narrowing
        // to 32 bits anywhere on the way would show.
        preferences.setInteger(key, 4'000'000'000LL + index);
        break;
    case 3:
        // Halves such as 3.5 are exact in binary, so the plain equality check in expectValue
        // holds, and the fraction keeps the value from passing as an integer.
        preferences.setNumber(key, index + 0.5);
        break;
    case 4:
        preferences.setDictionary(key, {{"key", key.toStdString()}, {"n", index}, {"on", true}});
        break;
    }
}

// A failed ASSERT here leaves only this function, so the caller's loop still checks the remaining
// keys.
void expectValue(const Preferences &preferences, const QString &key, int index)
{
    // The trace names the key in a failure message, cut to 40 characters because one key has 4004.
    SCOPED_TRACE(key.left(40).toStdString());
    ASSERT_TRUE(preferences.contains(key));
    // Each value reads back only as the type it was stored with.
    const bool isBool = index % 5 == 0, isString = index % 5 == 1, isInteger = index % 5 == 2,
               isFraction = index % 5 == 3, isDictionary = index % 5 == 4;
    EXPECT_EQ(preferences.boolValue(key).has_value(), isBool);
    EXPECT_EQ(preferences.stringValue(key).has_value(), isString);
    EXPECT_EQ(preferences.integerValue(key).has_value(), isInteger);
    // Reading as a number is the one overlap: a stored integer also answers as a number, while a
    // stored fraction does not answer as an integer.
    EXPECT_EQ(preferences.numberValue(key).has_value(), isInteger || isFraction);
    EXPECT_EQ(preferences.dictionaryValue(key).has_value(), isDictionary);
    switch (index % 5) {
    case 0:
        EXPECT_EQ(preferences.boolValue(key), index % 2 == 0);
        break;
    case 1:
        EXPECT_EQ(preferences.stringValue(key), key + QStringLiteral(" value"));
        break;
    case 2:
        EXPECT_EQ(preferences.integerValue(key), 4'000'000'000LL + index);
        break;
    case 3:
        EXPECT_EQ(preferences.numberValue(key), index + 0.5);
        break;
    case 4:
        EXPECT_EQ(*preferences.dictionaryValue(key),
                  (nlohmann::json{{"key", key.toStdString()}, {"n", index}, {"on", true}}));
        break;
    }
}

TEST(Preferences, AwkwardKeysAndValueTypesSurviveARestart)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The config folder does not exist yet, so the first write has to create it.
    const QString path = folder.filePath(QStringLiteral("config/preferences.json"));
    {
        // The inner scope ends this object before the file is opened again, which stands in for
        // the restart.
        Preferences preferences(path);
        for (int i = 0; i < awkwardKeys.size(); ++i)
            putValue(preferences, awkwardKeys[i], i);
        // Set and removed again: gone after the restart too.
        preferences.setBool(QStringLiteral("a"), true);
        // "a" is also the first part of "a/b". Where slashes make groups, removing it could take
        // "a/b" along, and the loop below would then fail.
        preferences.remove(QStringLiteral("a"));
    }
    Preferences reopened(path);
    for (int i = 0; i < awkwardKeys.size(); ++i)
        expectValue(reopened, awkwardKeys[i], i);
    EXPECT_FALSE(reopened.contains(QStringLiteral("a")));
    // "b" and "a/b/" were never stored, but would appear if a key were split at its slash or
    // "/a/b/" lost its leading one.
    EXPECT_FALSE(reopened.contains(QStringLiteral("b")));
    EXPECT_FALSE(reopened.contains(QStringLiteral("a/b/")));
}

TEST(Preferences, TheFileIsPrivateToTheUserAlsoWhereAnOlderOneWasNot)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Gives the permission bits, or -1 when the file cannot be examined, so a file that was never
    // written fails the comparison with 0600.
    const auto mode = [](const QString &path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    // A new file, and one an earlier version left readable to others.
    const QString fresh = folder.filePath(QStringLiteral("fresh/preferences.json"));
    const QString older = folder.filePath(QStringLiteral("older/preferences.json"));
    // QFile does not create folders, so this one is made by hand; the folder of the fresh file is
    // left for Preferences to make.
    QDir().mkpath(QFileInfo(older).path());
    {
        QFile file(older);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"kept":true})");
    }
    // Sets mode 0644 outright, so the starting point does not depend on the umask of the test run.
    ASSERT_TRUE(QFile::setPermissions(older, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadGroup | QFileDevice::ReadOther));
    for (const QString &path : {fresh, older}) {
        Preferences preferences(path);
        preferences.setString(QStringLiteral("nativeSignIn.lastServer"),
                              QStringLiteral("http://127.0.0.1:8799"));
        EXPECT_EQ(mode(path), 0600) << path.toStdString();
    }
    // Tightening the mode must not cost the old contents: the key from before the write is still
    // there when the file is read anew.
    EXPECT_TRUE(Preferences(older).boolValue(QStringLiteral("kept")).value_or(false));
}

TEST(Preferences, AWholeNumberAndAFractionStayApart)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("preferences.json"));
    {
        Preferences preferences(path);
        // 2 and 2.0 are equal as numbers, so only the type kept in the file can tell these two
        // apart after the reopening.
        preferences.setInteger(QStringLiteral("count"), 2);
        preferences.setNumber(QStringLiteral("scale"), 2.0);
        preferences.setString(QStringLiteral("text"), QStringLiteral("2"));
    }
    Preferences reopened(path);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("count")), 2);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("scale")), std::nullopt);
    EXPECT_EQ(reopened.numberValue(QStringLiteral("scale")), 2.0);
    EXPECT_EQ(reopened.numberValue(QStringLiteral("text")), std::nullopt);
    // JSON has no way to write NaN, so it is refused when set instead of being lost in the file.
    EXPECT_THROW(reopened.setNumber(QStringLiteral("x"), std::nan("")), std::invalid_argument);
    EXPECT_THROW(reopened.setDictionary(QStringLiteral("x"), nlohmann::json::array()), std::invalid_argument);
}

TEST(Preferences, AnUnreadableFileIsKeptBesideTheNewOneAndNeverReplaced)
{
    // Not JSON, not an object, not UTF-8, and nested deeper than the fixed depth (which a recursive
    // write-out cannot take).
    const QByteArray tooDeep = QByteArray(100000, '[') + QByteArray(100000, ']');
    // The surrounding object counts as a level too, so this is exactly one level over the limit.
    const QByteArray deepInObject = "{\"a\": " + QByteArray(Preferences::maximumDepth, '[') +
                                    QByteArray(Preferences::maximumDepth, ']') + "}";
    for (const QByteArray &bad :
         {QByteArray("{\"a\": tru"), QByteArray("[1, 2]"), QByteArray("\xff\xfe"), tooDeep, deepInObject}) {
        SCOPED_TRACE(bad.left(40).toStdString());
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("preferences.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bad);
        file.close();
        {
            Preferences preferences(path);
            EXPECT_FALSE(preferences.contains(QStringLiteral("a")));
            // The later lines dereference this optional, so the test stops here if it is empty.
            ASSERT_TRUE(preferences.recoveredCopy().has_value());
            EXPECT_TRUE(QFileInfo(*preferences.recoveredCopy())
                            .fileName()
                            .startsWith(QStringLiteral("preferences.json.corrupt-")));
            // This write goes to the original path before the copy is compared, which shows that
            // saving leaves the copy alone.
            preferences.setBool(QStringLiteral("b"), true);
            // The unreadable file is kept, byte for byte, beside the new one.
            QFile kept(*preferences.recoveredCopy());
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), bad);
        }
        Preferences reopened(path);
        EXPECT_EQ(reopened.boolValue(QStringLiteral("b")), true);
        EXPECT_FALSE(reopened.recoveredCopy().has_value()) << "the user is told once";
        // The two files are the new one and the kept copy, so no temporary file stays behind and
        // the reopening makes no second copy.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
    }

    // At the fixed depth the file still reads.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("preferences.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One bracket fewer than above, plus the object, makes exactly the maximum depth. The brackets
    // and the escaped quote inside the string are text and must come back unchanged.
    file.write("{\"a\": " + QByteArray(Preferences::maximumDepth - 1, '[') +
               QByteArray(Preferences::maximumDepth - 1, ']') + ", \"s\": \"[[[{{\\\"\"}");
    file.close();
    Preferences atTheLimit(path);
    EXPECT_FALSE(atTheLimit.recoveredCopy().has_value());
    EXPECT_EQ(atTheLimit.stringValue(QStringLiteral("s")), QStringLiteral("[[[{{\""));
}

TEST(Preferences, ADictionaryDeeperThanTheFixedDepthIsRefused)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("preferences.json"));
    Preferences preferences(path);
    nlohmann::json deep = nlohmann::json::object();
    // Each pass wraps the previous object in a new one, ending 10001 levels deep. The move hands
    // the inner value on instead of copying the whole nest every time.
    for (int i = 0; i < 10000; ++i)
        deep = nlohmann::json{{"d", std::move(deep)}};
    EXPECT_THROW(preferences.setDictionary(QStringLiteral("deep"), deep), std::invalid_argument);
    EXPECT_FALSE(preferences.contains(QStringLiteral("deep")));

    // The deepest dictionary it takes survives a restart.
    nlohmann::json limit = nlohmann::json::object();
    // The dictionary ends one level short of the maximum because the file's own object adds the
    // last one. With a maximum of 5, the loop runs for 2, 3 and 4 and builds 4 levels.
    for (int i = 2; i < Preferences::maximumDepth; ++i)
        limit = nlohmann::json{{"d", std::move(limit)}};
    preferences.setDictionary(QStringLiteral("limit"), limit);
    EXPECT_THROW(preferences.setDictionary(QStringLiteral("over"), nlohmann::json{{"d", limit}}),
                 std::invalid_argument);
    // The first object is still alive here, so the dictionary must already be on disk when
    // setDictionary returns, not only once the object is destroyed.
    Preferences reopened(path);
    EXPECT_FALSE(reopened.recoveredCopy().has_value());
    EXPECT_EQ(reopened.dictionaryValue(QStringLiteral("limit")), limit);
}

TEST(Preferences, EveryObserverOfAKeyHearsItsChangesAndOnlyThose)
{
    Preferences preferences; // in memory
    QObject firstWindow, secondWindow;
    int first = 0, second = 0, other = 0;
    const QString key = QStringLiteral("com.tarsel.TarselMac.appearance");
    // The counters are compared right after each change with no event loop in between, so
    // observers have to be called before the setter returns.
    preferences.observe(key, &firstWindow, [&] { ++first; });
    preferences.observe(key, &secondWindow, [&] { ++second; });
    // This shares firstWindow with the first observer but watches another key, so its count
    // staying 0 shows that calls go by key and not by window.
    preferences.observe(QStringLiteral("nativeSignIn.lastServer"), &firstWindow, [&] { ++other; });

    preferences.setString(key, QStringLiteral("dark"));
    EXPECT_EQ(std::tuple(first, second, other), std::tuple(1, 1, 0));
    // The same value again is no change; another type of the same number is.
    preferences.setString(key, QStringLiteral("dark"));
    EXPECT_EQ(std::tuple(first, second, other), std::tuple(1, 1, 0));
    // Text to 1 is one change and 1 to 1.0 is another, which takes the counts from 1 to 3.
    preferences.setInteger(key, 1);
    preferences.setNumber(key, 1.0);
    EXPECT_EQ(std::tuple(first, second, other), std::tuple(3, 3, 0));
    preferences.remove(key);
    // The second removal finds no key and tells nobody, so the pair adds one call, from 3 to 4.
    preferences.remove(key);
    EXPECT_EQ(std::tuple(first, second, other), std::tuple(4, 4, 0));

    // An observer whose window is gone hears nothing more.
    {
        QObject closedWindow;
        preferences.observe(key, &closedWindow, [&] { ADD_FAILURE() << "a closed window was told"; });
    }
    // The key was removed above, so this is a real change: the two remaining observers go from 4
    // to 5, while a call to the closed window's observer would fail the test.
    preferences.setBool(key, true);
    EXPECT_EQ(std::tuple(first, second, other), std::tuple(5, 5, 0));
}

} // namespace
