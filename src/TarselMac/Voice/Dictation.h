#pragma once

#include <QObject>

namespace TarselMac {

// On-device dictation, a call's listener. This computer has no dictation engine yet: listening starts and
// stops, and nothing is heard.
class Dictation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isListening() const { return m_listening; }
    void start();
    void stop();

Q_SIGNALS:
    void listeningChanged(bool listening);

private:
    bool m_listening = false;
};

} // namespace TarselMac
