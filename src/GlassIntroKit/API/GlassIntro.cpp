/*
 * Fills in the defaults of a host's intro description and resets its welcome flag; button titles
 * are translated at construction, so a translator installed later does not change them.
 */
#include "GlassIntroKit/API/GlassIntro.h"

#include <QCoreApplication>

namespace GlassIntroKit {

GlassIntro::GlassIntro(QString appName, GlassIntroMark mark, QList<GlassIntroPage> pages,
                       std::optional<QStringList> finale)
    : appName(std::move(appName))
    , mark(std::move(mark))
    , pages(std::move(pages))
    , startTitle(QCoreApplication::translate("GlassIntroKit", "Let's Begin"))
    , startButton(QCoreApplication::translate("GlassIntroKit", "Get Started"))
    , continueButton(QCoreApplication::translate("GlassIntroKit", "Continue"))
    , skipButton(QCoreApplication::translate("GlassIntroKit", "Skip"))
{
    // The parameters hide the members, and the appName parameter has already been moved from, so
    // the name is read from the member. An empty list given as finale stays empty.
    this->finale =
        finale ? *finale : QStringList{QStringLiteral("Welcome"), QStringLiteral("to"), this->appName};
}

void GlassIntro::resetWelcome(const GlassIntroStorage &storage)
{
    storage.setHasSeenWelcome(false);
}

} // namespace GlassIntroKit
