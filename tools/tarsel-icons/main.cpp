// Writes the application's hicolor icons (the mascot as SVG and at the PNG sizes) into a folder:
//   tarsel-icons FOLDER    writes FOLDER/hicolor/scalable/apps/<name>.svg and
//   FOLDER/hicolor/NxN/apps/<name>.png
// packaging/linux/icons holds its output; a test checks that the files there still match the artwork.
#include "TarselMac/Mascot/MascotAppIcon.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: tarsel-icons FOLDER\n");
        return 2;
    }
    using namespace TarselMac;
    const QDir root(arguments.at(1));
    const QString name = QLatin1String(MascotAppIcon::themeName);
    const QString scalable = root.filePath(QStringLiteral("hicolor/scalable/apps"));
    if (!QDir().mkpath(scalable))
        return 1;
    QFile svg(QDir(scalable).filePath(name + QStringLiteral(".svg")));
    if (!svg.open(QIODevice::WriteOnly) || svg.write(MascotAppIcon::svg()) < 0)
        return 1;
    svg.close();
    for (const int side : MascotAppIcon::pngSides()) {
        const QString folder = root.filePath(QStringLiteral("hicolor/%1x%1/apps").arg(side));
        if (!QDir().mkpath(folder) ||
            !MascotAppIcon::render(side).save(QDir(folder).filePath(name + QStringLiteral(".png"))))
            return 1;
    }
    return 0;
}
