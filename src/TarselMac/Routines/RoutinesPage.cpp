/*
 * Gives the pages of the Routines window what they have in common: lookups of teammates, a flag
 * for repeated showings, a confirmation box and the redrawing of rows in new colours. Teammates
 * are not stored here but fetched through m_links at each lookup, so an answer follows the fleet.
 * An unset teammates link counts as an empty fleet.
 */
#include "TarselMac/Routines/RoutinesPage.h"

#include "TarselMac/Routines/RowWidgets.h"

#include <QEvent>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace TarselMac {

RoutinesPage::RoutinesPage(const QString &objectName, RoutinesPageLinks links, QWidget *parent)
    : QWidget(parent)
    , m_links(std::move(links))
{
    setObjectName(objectName);
}

QString RoutinesPage::teammateName(const QString &botId) const
{
    for (const auto &bot : m_links.teammates ? m_links.teammates() : QList<ZuzodozizOrir::Bot>())
        if (bot.id == botId)
            return bot.name;
    return QStringLiteral("Removed teammate");
}

bool RoutinesPage::anyTeammate() const
{
    return m_links.teammates && !m_links.teammates().isEmpty();
}

QList<ZuzodozizOrir::Bot> RoutinesPage::offeredTeammates() const
{
    QList<ZuzodozizOrir::Bot> offered;
    // A bot whose hidden flag is unset counts as shown.
    for (const auto &bot : m_links.teammates ? m_links.teammates() : QList<ZuzodozizOrir::Bot>())
        if (!bot.hidden.value_or(false))
            offered.append(bot);
    return offered;
}

bool RoutinesPage::shownAgain()
{
    // Returns the old value and stores true in one step: false on the first call, true from then
    // on.
    return std::exchange(m_shownBefore, true);
}

QMessageBox *RoutinesPage::confirmation(const QString &title, const QString &text, const QString &detail,
                                        const QString &action, const QString &name, const QString &actionName)
{
    // The box is returned before it is shown, so the caller can connect the action button, found
    // by its object name, and then call open().
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, this);
    box->setInformativeText(detail);
    box->setObjectName(name);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *confirm = box->addButton(action, QMessageBox::DestructiveRole);
    confirm->setObjectName(name + u'.' + actionName);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(name + QStringLiteral(".cancel"));
    box->setDefaultButton(cancel);
    return box;
}

void RoutinesPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // m_rowWidgets is null until the derived page sets it, which a palette change can precede.
    if (event->type() == QEvent::PaletteChange && m_rowWidgets && m_parts.followAppearance(this))
        m_rowWidgets->updateAll();
}

} // namespace TarselMac
