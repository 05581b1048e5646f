#include "TarselMacCore/Voice/SummonController.h"

#include "Platform/PlatformWords.h"
#include "Platform/Preferences.h"

namespace TarselMacCore {

QString SummonShortcut::displayText() const
{
    // Qt's Ctrl is the Command key on macOS and its Meta the Control key, so this reads "⌥Space" there and
    // "Alt+Space" on Linux.
    Qt::KeyboardModifiers modifiers;
    if (command)
        modifiers |= Qt::ControlModifier;
    if (control)
        modifiers |= Qt::MetaModifier;
    if (option)
        modifiers |= Qt::AltModifier;
    if (shift)
        modifiers |= Qt::ShiftModifier;
    const QKeySequence keyOnly = QKeySequence::fromString(key, QKeySequence::PortableText);
    if (keyOnly.count() == 1 && keyOnly[0].keyboardModifiers() == Qt::NoModifier)
        return Platform::PlatformWords::shortcut(QKeySequence(QKeyCombination(modifiers, keyOnly[0].key())));
    // A key Qt cannot name keeps its own text after the modifiers.
    const QString prefix =
        modifiers == Qt::NoModifier
            ? QString()
            : Platform::PlatformWords::shortcut(QKeySequence(QKeyCombination(modifiers, Qt::Key_unknown)));
    return prefix + key;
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
