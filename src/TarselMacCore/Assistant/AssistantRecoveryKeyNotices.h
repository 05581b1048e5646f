#pragma once

#include <QObject>

namespace TarselMacCore {

// Tells every open conversation that this computer's recovery key was stored, restored or forgotten. The
// key is set up in the Settings window while the main window stays on "Ask Tarsel": without this notice the
// conversation would go on showing "Set up encrypted history" after a key was saved, or stay unlocked with a
// key the user has just forgotten, until it was shown again.
class AssistantRecoveryKeyNotices : public QObject {
    Q_OBJECT
public:
    static AssistantRecoveryKeyNotices *instance();

    // The keychain's recovery key or bundle changed on this computer.
    void announceKeyChanged();

Q_SIGNALS:
    void keyChanged();

private:
    AssistantRecoveryKeyNotices() = default;
};

} // namespace TarselMacCore
