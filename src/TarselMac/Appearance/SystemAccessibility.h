#pragma once

#include <QObject>

namespace TarselMac {

// The desktop's accessibility settings that the views follow. The desktop portal feeds Reduce Motion from
// its animation setting; nothing on this platform asks for less transparency, so that stays off unless set.
class SystemAccessibility : public QObject {
    Q_OBJECT
public:
    explicit SystemAccessibility(QObject *parent = nullptr);

    bool reduceMotion() const { return m_reduceMotion; }
    bool reduceTransparency() const { return m_reduceTransparency; }
    void setReduceMotion(bool reduce);
    void setReduceTransparency(bool reduce);

Q_SIGNALS:
    void changed();

private:
    bool m_reduceMotion = false;
    bool m_reduceTransparency = false;
};

} // namespace TarselMac
