#include "TarselMacCore/Voice/SummonController.h"

#include "Platform/Preferences.h"

namespace TarselMacCore {

QString SummonShortcut::displayText() const
{
    QString text;
    if (control)
        text += QChar(0x2303);
    if (option)
        text += QChar(0x2325);
    if (shift)
        text += QChar(0x21E7);
    if (command)
        text += QChar(0x2318);
    return text + key;
}

SummonController::SummonController(LiveSessionModel *live, std::shared_ptr<Platform::Preferences> defaults,
                                   QObject *parent)
    : QObject(parent)
    , m_live(live)
    , m_defaults(std::move(defaults))
{
}

void SummonController::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT changed();
}

void SummonController::syncShortcutRegistration()
{
    // Summon stays off until the voice feature lets the user switch it on; an off shortcut is not registered.
}

void SummonController::startHandsFree() {}

DictateAnywhereController::DictateAnywhereController(std::function<SummonShortcut()> summonShortcut,
                                                     std::shared_ptr<Platform::Preferences> defaults,
                                                     QObject *parent)
    : QObject(parent)
    , m_summonShortcut(std::move(summonShortcut))
    , m_defaults(std::move(defaults))
{
}

void DictateAnywhereController::sync()
{
    // Registers nothing: dictate-anywhere has no shortcut of its own until the voice feature adds one.
}

} // namespace TarselMacCore
