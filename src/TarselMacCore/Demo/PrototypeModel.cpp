#include "TarselMacCore/Demo/PrototypeModel.h"

namespace TarselMacCore {

PrototypeModel::PrototypeModel(QObject *parent)
    : QObject(parent)
{
}

std::unique_ptr<PrototypeModel> PrototypeModel::fixture()
{
    return std::make_unique<PrototypeModel>();
}

void PrototypeModel::setAppearance(Appearance appearance)
{
    if (m_appearance == appearance)
        return;
    m_appearance = appearance;
    Q_EMIT appearanceChanged();
}

} // namespace TarselMacCore
