#include "TarselMac/Navigation/TarselBotPageModule.h"

#include "TarselMac/Navigation/TarselBotPageMaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QWidget>

namespace TarselMac {

namespace {

Q_LOGGING_CATEGORY(lcWebBotModule, "tarsel.webbot")

QLoggingCategory::CategoryFilter previousFilter = nullptr;

void withoutEngineContextDescription(QLoggingCategory *category)
{
    if (previousFilter)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.webenginecontext") == 0) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
    }
}

using MakePage = QWidget *(*)(TarselMacCore::LiveSessionModel *, TarselBotNavigator *, SystemAccessibility *,
                              std::function<QWidget *(QWidget *)> *, std::function<void()> *, QWidget *);

// The module's entry point, resolved once; null when the module could not be loaded.
MakePage loadModule(const QString &modulePath)
{
    static bool tried = false;
    static MakePage make = nullptr;
    if (tried)
        return make;
    tried = true;
    // Without the context that Qt makes at start when the application shares drawing contexts (a start in
    // the web bot mode, sharesDrawingContextsAtStart), the engine composes its pages without the graphics
    // processor; the page shows all the same.
    if (!QOpenGLContext::globalShareContext()) {
        qCInfo(lcWebBotModule, "[WebBot] the web view draws without a shared drawing context until the next "
                               "start in the web bot mode");
        // Qt WebEngine 6.4 describes its drawing set-up in "qt.webenginecontext" and reads the shared
        // context's format for it without checking that there is one: that description would end the
        // process. The engine's warnings still pass.
        previousFilter = QLoggingCategory::installFilter(&withoutEngineContextDescription);
    }
    // Beside the executable in a build; in the private library folder of an installed program.
    const QDir folder(QCoreApplication::applicationDirPath());
    QString path = folder.absoluteFilePath(modulePath);
    if (!QFileInfo::exists(path) && QFileInfo(modulePath).isRelative())
        path = folder.absoluteFilePath(QLatin1String(TARSEL_INSTALLED_MODULE_DIR) + u'/' + modulePath);
    // The module leaves the application's own symbols to the executable; every one must resolve now, not
    // at some later call.
    auto *library = new QLibrary(path, QCoreApplication::instance());
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        qCWarning(lcWebBotModule).noquote()
            << "[WebBot] The web bot module could not be loaded:" << library->errorString();
        return nullptr;
    }
    make = reinterpret_cast<MakePage>(library->resolve("tarselMakeWebBotPage"));
    if (!make)
        qCWarning(lcWebBotModule).noquote()
            << "[WebBot] The web bot module has no page:" << library->errorString();
    return make;
}

} // namespace

TarselBotPageMaker::Maker tarselBotPageModule(const QString &modulePath)
{
    return
        [modulePath](TarselMacCore::LiveSessionModel *live, TarselBotNavigator *navigator,
                     SystemAccessibility *accessibility, std::function<QWidget *(QWidget *)> makePlaceholder,
                     std::function<void()> leave, QWidget *parent) -> QWidget * {
            if (const MakePage make = loadModule(modulePath))
                return make(live, navigator, accessibility, &makePlaceholder, &leave, parent);
            return makePlaceholder(parent);
        };
}

} // namespace TarselMac
