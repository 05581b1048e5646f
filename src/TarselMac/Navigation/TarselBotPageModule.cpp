#include "TarselMac/Navigation/TarselBotPageModule.h"

#include "TarselMac/Navigation/TarselBotPageMaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>
#include <QWidget>

#if QT_CONFIG(opengl)
#include <QOpenGLContext>

QT_BEGIN_NAMESPACE
// Exported by Qt GUI (the function Qt itself uses to install the context it makes for
// Qt::AA_ShareOpenGLContexts); not in its public headers.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE
#endif

namespace TarselMac {

namespace {

Q_LOGGING_CATEGORY(lcWebBotModule, "tarsel.webbot")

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
#if QT_CONFIG(opengl)
    // The browser engine draws in a context shared with the windows': the one Qt makes at start when
    // Qt::AA_ShareOpenGLContexts is set before the application object. Made there, it costs every run a
    // drawing library (tens of megabytes under a software renderer); made here, only the runs that open
    // the web bot view pay for it. The engine, loaded next, finds it as it would have at start. It lives
    // as long as the process.
    if (!QOpenGLContext::globalShareContext()) {
        auto *shared = new QOpenGLContext;
        if (!shared->create())
            qCWarning(lcWebBotModule, "[WebBot] no shared drawing context; the web view draws without one");
        qt_gl_set_global_share_context(shared);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(modulePath);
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
