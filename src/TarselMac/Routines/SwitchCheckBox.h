#pragma once

#include <QCheckBox>

namespace TarselMac {

// A check box drawn as an on/off switch: a rounded track in the accent colour when on, with a knob that
// sits at its end. It stays a check box underneath, so assistive technology reads it as one, with its
// accessible name.
class SwitchCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit SwitchCheckBox(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
};

} // namespace TarselMac
