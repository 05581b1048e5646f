#pragma once

#include <QWidget>

namespace TarselMac {

// The sidebar's background: a translucent panel over the window behind it, or the opaque panel colour when
// the user has asked the system to reduce transparency. It draws only the background: the content sits in
// it edge to edge, with no corner radius, stroke or shadow. Widgets cannot blur what lies behind them, so
// the glass is the panel colour let partly through.
class TarselGlassPanel : public QWidget {
    Q_OBJECT
public:
    // How much of the panel colour the glass lets through; the window shows through the rest.
    static constexpr double glassOpacity = 0.72;

    explicit TarselGlassPanel(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    bool reduceTransparency() const { return m_reduceTransparency; }

public Q_SLOTS:
    // Follows the system's accessibility setting; a change repaints at once.
    void setReduceTransparency(bool reduce);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
    bool m_reduceTransparency = false;
};

} // namespace TarselMac
