#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QAbstractItemModel;
class QVBoxLayout;
class QWidget;

namespace TarselMac {

// One widget per row of a flat list model, kept in a vertical layout in the model's order. Rows that
// come get a widget from `make`; a changed row goes to `update`, which redraws its widget or hands back a
// new one; rows that go or move take their widget along. Rows whose widgets hold live controls (a switch,
// a menu, per-run buttons) thus keep them across reloads, and only changed rows are drawn again.
class RowWidgets : public QObject {
public:
    using Make = std::function<QWidget *(int row)>;
    using Update = std::function<QWidget *(QWidget *widget, int row)>;

    RowWidgets(QAbstractItemModel *model, QVBoxLayout *layout, Make make, Update update, QObject *parent);

    const QList<QWidget *> &widgets() const { return m_widgets; }
    // Draws every row again (after a change of appearance).
    void updateAll();

    // Takes a widget out of sight and out of its parent at once and deletes it later: a click inside it may
    // be what replaced it.
    static void retire(QWidget *widget);

private:
    void insert(int first, int last);
    void remove(int first, int last);
    void move(int from, int to);
    void update(int first, int last);
    void reset();

    QAbstractItemModel *m_model;
    QVBoxLayout *m_layout;
    Make m_make;
    Update m_update;
    QList<QWidget *> m_widgets;
};

} // namespace TarselMac
