#pragma once

#include <QPushButton>

namespace TarselMac {

// One segment of a segmented picker: a checkable button that draws its own face, so the chosen segment
// stands out in both appearances (the style's sunken face of a checked push button is barely darker than
// the raised one on a dark palette). The chosen segment is filled with the accent and its title drawn in
// the accent's ink; the others keep the button colour with a hairline border. Colours come from the
// palette, so a window that changes appearance recolours its segments with it.
class SegmentButton : public QPushButton {
    Q_OBJECT
public:
    enum class Edge { only, first, middle, last };

    explicit SegmentButton(const QString &title, Edge edge = Edge::only, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Edge m_edge;
};

} // namespace TarselMac
