// The application links the intro kit but never applies it: the kit's resources are in the application's
// binary (or in the kit's library it loads) and open, and running the application never writes the kit's
// has-seen flag.
#include "GlassIntroKit/Glass/SymbolCatalog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRawFont>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString fontFile = QStringLiteral(":/GlassIntroKit/Fonts/Comfortaa-Light.ttf");
const QString symbolFile = QStringLiteral(":/GlassIntroKit/Symbols/star.fill.svg");

// A name as the resource compiler stores it in a binary's resource tree: UTF-16, big-endian.
QByteArray resourceName(const QString &name)
{
    QByteArray bytes;
    for (const QChar c : name) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xff));
    }
    return bytes;
}

// The application with its own home, configuration, data and runtime folders, without a display.
QProcessEnvironment privateEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

} // namespace

TEST(IntroKitInApplication, TheApplicationsBinaryHoldsTheKitsFontAndSymbols)
{
    QFile binary(QStringLiteral(TARSEL_INTRO_KIT_HOLDER_PATH));
    ASSERT_TRUE(binary.open(QIODevice::ReadOnly));
    const QByteArray bytes = binary.readAll();
    for (const QString &name : {QStringLiteral("GlassIntroKit"), QStringLiteral("Comfortaa-Light.ttf"),
                                QStringLiteral("star.fill.svg"), QStringLiteral("shippingbox.fill.svg")})
        EXPECT_TRUE(bytes.contains(resourceName(name))) << name.toStdString();
}

TEST(IntroKitInApplication, TheKitsFontAndASymbolOpen)
{
    GlassIntroKit::SymbolCatalog::ensureResources();
    QFile font(fontFile);
    ASSERT_TRUE(font.open(QIODevice::ReadOnly));
    const QByteArray fontData = font.readAll();
    const QRawFont raw(fontData, 100);
    ASSERT_TRUE(raw.isValid());
    EXPECT_EQ(raw.familyName(), QStringLiteral("Comfortaa"));
    const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("W"));
    ASSERT_EQ(glyphs.size(), 1);
    EXPECT_GT(raw.pathForGlyph(glyphs[0]).boundingRect().width(), 50);
    const int id = QFontDatabase::addApplicationFont(fontFile);
    ASSERT_GE(id, 0);
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Comfortaa")));

    QSvgRenderer symbol(symbolFile);
    ASSERT_TRUE(symbol.isValid());
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        symbol.render(&painter, QRectF(0, 0, 64, 64));
    }
    int covered = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            covered += qAlpha(image.pixel(x, y)) > 128;
    // A five-pointed star covers a good part of its box, not all of it.
    EXPECT_GT(covered, 64 * 64 / 5);
    EXPECT_LT(covered, 64 * 64 * 4 / 5);
}

TEST(IntroKitInApplication, LaunchingAndTheDemoLeaveNoHasSeenFlag)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QProcessEnvironment environment = privateEnvironment(home);

    QProcess check;
    check.setProcessEnvironment(environment);
    check.setStandardInputFile(QProcess::nullDevice());
    check.start(QStringLiteral(TARSEL_MAC_PATH), {QStringLiteral("--tarsel-launch-check")});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
    EXPECT_EQ(check.readAllStandardOutput(), QByteArray("TARSEL_LAUNCH_OK\n"));

    QProcess demo;
    demo.setProcessEnvironment(environment);
    demo.setStandardInputFile(QProcess::nullDevice());
    demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demo.start(QStringLiteral(TARSEL_MAC_PATH), {QStringLiteral("--tarsel-demo")});
    ASSERT_TRUE(demo.waitForStarted(10000));
    // Running with its window up, not ended at once (as a second instance would be).
    EXPECT_FALSE(demo.waitForFinished(4000));
    EXPECT_EQ(demo.state(), QProcess::Running);
    demo.terminate();
    if (!demo.waitForFinished(15000)) {
        demo.kill();
        demo.waitForFinished(5000);
    }

    // Nothing the two runs wrote (the preferences file, any settings file) holds the kit's flag.
    QStringList written;
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        written.append(path);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            EXPECT_FALSE(file.readAll().contains("hasSeenWelcome")) << path.toStdString();
    }
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("config/com.tarsel/Tarsel.conf"))))
        << written.join(QLatin1Char('\n')).toStdString();
}
