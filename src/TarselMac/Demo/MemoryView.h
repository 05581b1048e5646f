#pragma once

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace TarselMacCore {
class PrototypeModel;
}

namespace TarselMac {

// The demo's memory page: the sample memories with "Forget" on each and "Reset examples", and, while the
// demo's context panel is shown, a side note that these edits stay in the window. It keeps no state: the
// list is the demo model's.
class MemoryView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 284;

    explicit MemoryView(TarselMacCore::PrototypeModel *model, QWidget *parent = nullptr);

    QWidget *contextPanel() const { return m_panel; }

private:
    QScrollArea *memoriesPage();
    QWidget *buildContextPanel();
    void refreshRows();
    void refreshPanel();

    TarselMacCore::PrototypeModel *m_model;
    QVBoxLayout *m_rows;
    QWidget *m_empty;
    QWidget *m_divider;
    QWidget *m_panel;
};

} // namespace TarselMac
