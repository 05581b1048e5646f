#pragma once

#include "TarselMacCore/Engines/FoundOnThisComputer.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace TarselMac {

// The "Found on this computer" block of Settings → Account: the command-line engines installed here with
// their version and sign-in trace, the provider key variables of the user's shell (names only), and "Use",
// which hands a found engine to the account's server when that server runs here.
class FoundOnThisComputerView : public QWidget {
    Q_OBJECT
public:
    explicit FoundOnThisComputerView(TarselMacCore::FoundOnThisComputer *found, QWidget *parent = nullptr);

Q_SIGNALS:
    // Shown or hidden (the section it rides on loads only while something shows it).
    void visibilityChanged(bool shown);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // One found engine's row, kept while the scan lists that engine.
    struct EngineRow {
        QWidget *row = nullptr;
        QLabel *detail = nullptr;
        QLabel *ready = nullptr;
        QPushButton *use = nullptr;
    };

    void refresh();
    EngineRow makeEngineRow(const TarselMacCore::DetectedCLIEngine &engine);
    void updateEngineRow(const EngineRow &row, const TarselMacCore::DetectedCLIEngine &engine);
    // Puts `widget` at `index` of the rows unless it is there already, and shows it or hides it.
    void place(int index, QWidget *widget, bool shown);

    QPointer<TarselMacCore::FoundOnThisComputer> m_found;
    QPushButton *m_lookAgain = nullptr;
    QProgressBar *m_progress = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QWidget *m_rowsHolder = nullptr;
    QHash<QString, EngineRow> m_engineRows;
    QLabel *m_none = nullptr;
    QLabel *m_keys = nullptr;
    QLabel *m_remote = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace TarselMac
