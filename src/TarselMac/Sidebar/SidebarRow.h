#pragma once

#include <QAbstractButton>

namespace TarselMac {

// One row of a sidebar: a page, a teammate or a room, laid out by its own layout. Its look depends only on
// whether it is selected: a selected row sits on the selection colour in bold ink.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(bool selected, QWidget *parent);
    bool selected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected;
};

} // namespace TarselMac
