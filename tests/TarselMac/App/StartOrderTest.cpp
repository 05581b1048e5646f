// The linker places the functions named in src/TarselMac/StartOrder.txt (those start-up runs until the
// sign-in screen has settled) together at the front of the application's code; a name it cannot find it
// skips without a word. So a function renamed or removed since the list was written is caught here: every
// listed name must still be defined by the application or the libraries of its own that it links. When
// this fails, write the list again with tools/start-rss/order over an optimised build.
#include "support/RequiredTools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The names that one binary or archive defines, as `nm` lists them (mangled).
QSet<QString> definedNames(const QString &nm, const QString &file)
{
    QProcess process;
    process.start(nm, {QStringLiteral("--defined-only"), QStringLiteral("--format=posix"), file});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    QSet<QString> names;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const int space = line.indexOf(' ');
        if (space > 0)
            names.insert(QString::fromUtf8(line.left(space)));
    }
    return names;
}

TEST(StartOrder, everyListedFunctionIsStillDefinedByTheApplication)
{
    const QString nm = QStandardPaths::findExecutable(QStringLiteral("nm"));
    if (nm.isEmpty()) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "no nm";
        GTEST_SKIP() << "no nm";
    }
    QFile list(QStringLiteral(TARSEL_SOURCE_DIR "/src/TarselMac/StartOrder.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    QStringList listed;
    for (const QByteArray &line : list.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            listed << QString::fromUtf8(line.trimmed());
    ASSERT_FALSE(listed.isEmpty());

    // The executable and the application's own libraries, shared (the debug build) or static; the web bot
    // module is loaded later and is not part of the ordered executable.
    QSet<QString> defined = definedNames(nm, QStringLiteral(TARSEL_MAC_PATH));
    const QDir sources(QStringLiteral(TARSEL_BINARY_DIR "/src"));
    for (const QString &module : sources.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir folder(sources.filePath(module));
        for (const QString &library :
             folder.entryList({QStringLiteral("lib*.so"), QStringLiteral("lib*.a")}, QDir::Files)) {
            if (!library.startsWith(QLatin1String("libTarselMacWebBot")))
                defined.unite(definedNames(nm, folder.filePath(library)));
        }
    }
    ASSERT_TRUE(defined.contains(QStringLiteral("main"))) << "the application's names were not read";

    QStringList gone;
    for (const QString &name : listed)
        if (!defined.contains(name))
            gone << name;
    EXPECT_TRUE(gone.isEmpty()) << gone.size() << " of " << listed.size()
                                << " listed names are defined nowhere in the application any more, such as "
                                << gone.mid(0, 5).join(u' ').toStdString()
                                << "; write the list again with tools/start-rss/order";
}

} // namespace
