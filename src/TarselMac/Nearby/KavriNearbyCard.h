#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace TarselMacCore {
class KavriMacBridge;
}

namespace TarselMac {

class ActivitySpinner;
class FlowerView;
class SymbolButton;

// The card over the bottom of a main window that offers the talk board found nearby in pairing mode and
// follows it through connecting and pairing. With no board offered it shows nothing. It lays itself over
// its parent (the window's content), centred at the bottom, and keeps no state of its own.
class KavriNearbyCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 520;
    static constexpr int outerMargin = 20;

    explicit KavriNearbyCard(TarselMacCore::KavriMacBridge &bridge, QWidget *parent);

    // The sentence under the board's name for the bridge's phase.
    QString phaseText() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QRect restingGeometry() const;
    void place();

    QPointer<TarselMacCore::KavriMacBridge> m_bridge;
    QWidget *m_box;
    FlowerView *m_flower;
    QLabel *m_name;
    QLabel *m_phase;
    QPushButton *m_connect;
    ActivitySpinner *m_spinner;
    QPushButton *m_done;
    SymbolButton *m_close;
    QPropertyAnimation *m_slide;
    bool m_shown = false;
};

} // namespace TarselMac
