/*
 * Puts a command that replays the welcome into a help menu and ties its enabled state to the
 * presenter, with the menu owning the action.
 */
#include "TarselMac/Onboarding/OnboardingCommands.h"

#include "TarselMac/Onboarding/OnboardingPresenter.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace TarselMac::OnboardingCommands {

QAction *addTo(QMenu *help, OnboardingPresenter *presenter)
{
    auto *action = new QAction(QStringLiteral("Show Welcome"), help);
    action->setObjectName(QStringLiteral("menu.showWelcome"));
    // With two or more items the command goes before the second; otherwise insertAction gets null
    // and appends it.
    const QList<QAction *> items = help->actions();
    help->insertAction(items.size() > 1 ? items.at(1) : nullptr, action);
    action->setEnabled(presenter && presenter->canShowWelcome());
    if (!presenter)
        return action;
    // The action is the connection's context, so the handler cannot run after the menu has deleted
    // it.
    QObject::connect(presenter, &OnboardingPresenter::liveAccountChanged, action,
                     [action, presenter = QPointer(presenter)] {
                         action->setEnabled(presenter && presenter->canShowWelcome());
                     });
    QObject::connect(action, &QAction::triggered, presenter, &OnboardingPresenter::showWelcome);
    return action;
}

} // namespace TarselMac::OnboardingCommands
