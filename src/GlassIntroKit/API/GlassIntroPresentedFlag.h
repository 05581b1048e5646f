#pragma once

#include <QObject>

namespace GlassIntroKit {

// A ready-made on-demand switch: set "presented" to true to start a run; the kit sets it back to false
// when the run ends. Any object with a notifying "presented" property serves as well.
class GlassIntroPresentedFlag : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool presented READ presented WRITE setPresented NOTIFY presentedChanged)
public:
    using QObject::QObject;

    bool presented() const { return m_presented; }
    void setPresented(bool value)
    {
        if (value == m_presented)
            return;
        m_presented = value;
        Q_EMIT presentedChanged();
    }

Q_SIGNALS:
    void presentedChanged();

private:
    bool m_presented = false;
};

} // namespace GlassIntroKit
