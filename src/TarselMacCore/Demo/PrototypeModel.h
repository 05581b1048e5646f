#pragma once

#include "TarselMacCore/LiveSession/LiveSessionValues.h"

#include <QObject>

#include <memory>

namespace TarselMacCore {

// The offline demo workspace's model, one per main window. For now it carries only its appearance; the
// sample conversations arrive with the demo workspace.
class PrototypeModel : public QObject {
    Q_OBJECT
public:
    explicit PrototypeModel(QObject *parent = nullptr);

    // The demo model over the built-in sample data.
    static std::unique_ptr<PrototypeModel> fixture();

    Appearance appearance() const { return m_appearance; }
    void setAppearance(Appearance appearance);

Q_SIGNALS:
    void appearanceChanged();

private:
    Appearance m_appearance = Appearance::system;
};

} // namespace TarselMacCore
