#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QPainter;
class QPixmap;

namespace TarselMac {

// The drawn mascot in a teammate's colour. It fills the square that fits its frame, centred; it has no
// animation or timer of its own and keeps no state beyond what it is made with.
class FlowerView : public QWidget {
    Q_OBJECT
public:
    static constexpr double idleOpacity = 0.94;

    FlowerView(std::optional<QString> colorName, bool busy, double eyeTilt, QWidget *parent = nullptr);

    const std::optional<QString> &colorName() const { return m_colorName; }
    // Draws the flower in another colour from the next paint on.
    void setColorName(std::optional<QString> colorName);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    double eyeTilt() const { return m_eyeTilt; }

    // The teammate colour; an unknown or absent name gives the fallback colour.
    QColor color() const;
    static QColor colorFor(const std::optional<QString> &colorName);
    // The mascot as a view of this kind shows it (busy ones at full opacity), for painted rows.
    static QPixmap picture(const std::optional<QString> &colorName, bool busy, double eyeTilt, int side,
                           double devicePixelRatio);
    double drawnOpacity() const { return m_busy ? 1.0 : idleOpacity; }

    // Draws the mascot at full opacity on a canvas of the given size, origin at its top left.
    static void paintFlower(QPainter &painter, QSizeF size, const QColor &color, double eyeTilt);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_colorName;
    bool m_busy;
    double m_eyeTilt;
};

} // namespace TarselMac
