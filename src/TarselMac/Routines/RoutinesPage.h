#pragma once

#include "TarselMac/Routines/PageParts.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QMessageBox;

namespace TarselMac {

class RowWidgets;

// What the Routines window's pages read of the signed-in session: the fleet's teammates (hidden ones
// included, in fleet order) and the way to show a conversation in the main window.
struct RoutinesPageLinks {
    std::function<QList<ZuzodozizOrir::Bot>()> teammates;
    std::function<void(const QString &threadId)> reveal;
};

// The frame the Schedules and Webhooks tabs share: the page's parts (header, notice, content stack), the
// rows that follow a list model, the teammates read through the links, a load on each showing after the
// first, the rows drawn again when another appearance is shown, and the confirmations of its actions.
class RoutinesPage : public QWidget {
public:
    // The teammate's name as the fleet has it, or "Removed teammate".
    QString teammateName(const QString &botId) const;

protected:
    RoutinesPage(const QString &objectName, RoutinesPageLinks links, QWidget *parent);

    // Whether the fleet has any teammate (a new routine or webhook needs one).
    bool anyTeammate() const;
    // The teammates a new routine or webhook may be for: the fleet's, hidden ones left out.
    QList<ZuzodozizOrir::Bot> offeredTeammates() const;
    // True on each showing after the first: the first follows the load that began with the page.
    bool shownAgain();
    // A warning over the page, not blocking, deleted when closed: `title` for its window, `text` and
    // `detail`, the destructive `action` named "<name>.<actionName>" and "Cancel" ("<name>.cancel"), the
    // default.
    QMessageBox *confirmation(const QString &title, const QString &text, const QString &detail,
                              const QString &action, const QString &name, const QString &actionName);

    void changeEvent(QEvent *event) override;

    RoutinesPageLinks m_links;
    PageParts m_parts;
    RowWidgets *m_rowWidgets = nullptr;

private:
    bool m_shownBefore = false;
};

} // namespace TarselMac
