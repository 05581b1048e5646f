#pragma once

#include "TarselMacCore/NeedsYou/NeedsYou.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace TarselMacCore {
class FleetOverview;
}

namespace TarselMac {

namespace AccountSectionKit {
class KeyedRows;
}

// "Needs you": the teammates that wait on the user, kept row by row from the team's overview whenever its
// fleet, transcripts or cards change. A row reveals the conversation at the message concerned.
class NeedsYouList : public QWidget {
    Q_OBJECT
public:
    explicit NeedsYouList(TarselMacCore::FleetOverview *overview, QWidget *parent = nullptr);
    ~NeedsYouList() override;

    const QList<TarselMacCore::NeedsYouItem> &items() const { return m_items; }
    // "name, label: detail".
    static QString accessibleLabel(const TarselMacCore::NeedsYouItem &item);

private:
    void rebuild();

    QPointer<TarselMacCore::FleetOverview> m_overview;
    QList<TarselMacCore::NeedsYouItem> m_items;
    QLabel *m_empty = nullptr;
    QVBoxLayout *m_rows = nullptr;
    std::unique_ptr<AccountSectionKit::KeyedRows> m_keyed;
};

} // namespace TarselMac
