#pragma once

#include <QLayout>
#include <QList>

namespace TarselMac {

// A row of widgets at their preferred sizes, in order, that goes on in a further line where the width
// runs out: buttons and controls whose words grow with the font keep them whole in a narrow window
// instead of being squeezed until their words are cut.
class WrappingRowLayout : public QLayout {
public:
    explicit WrappingRowLayout(QWidget *parent = nullptr, int horizontalSpacing = 8, int verticalSpacing = 8);
    ~WrappingRowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool move) const;

    QList<QLayoutItem *> m_items;
    int m_horizontal;
    int m_vertical;
};

} // namespace TarselMac
