#pragma once

#include "GlassIntroKit/API/GlassIntroColor.h"
#include "GlassIntroKit/API/GlassIntroMark.h"
#include "GlassIntroKit/API/GlassIntroPage.h"
#include "GlassIntroKit/API/GlassIntroStorage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace GlassIntroKit {

// The host's whole description of its intro. Every field may be changed after construction; the
// constructor fills in the defaults (the finale's third word is the app name as given here).
struct GlassIntro {
    enum class WelcomeSchedule { firstLaunchOnly, everyLaunch, never };
    enum class Opening { mark, stage };

    explicit GlassIntro(QString appName, GlassIntroMark mark = GlassIntroMark::standard(),
                        QList<GlassIntroPage> pages = {}, std::optional<QStringList> finale = std::nullopt);

    // The host window's background: the palette's Window role, resolved when drawn.
    static GlassIntroColor defaultBackground() { return GlassIntroColor::role(QPalette::Window); }
    // Writes false (it does not remove the key), so a first-launch welcome plays again.
    static void resetWelcome(const GlassIntroStorage &storage);

    QString appName;
    GlassIntroMark mark;
    QList<GlassIntroPage> pages;
    QStringList finale;
    QString startTitle;
    QString startButton;
    QString continueButton;
    bool showsSkipButton = true;
    QString skipButton;
    GlassIntroColor tint = GlassIntroColor::role(QPalette::Highlight);
    GlassIntroColor background = defaultBackground();
    WelcomeSchedule welcome = WelcomeSchedule::firstLaunchOnly;
    Opening opening = Opening::mark;
    bool playsLaunchAnimation = true;
    GlassIntroStorage storage = GlassIntroStorage::standard();
};

} // namespace GlassIntroKit
