#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QToolButton>

namespace TarselMac {

class ReplySpeaker;

// The small read-aloud button of one message: "Read aloud", or "Stop reading" while that message is read.
class SpeakReplyButton : public QToolButton {
    Q_OBJECT
public:
    SpeakReplyButton(ReplySpeaker &speaker, ZuzodozizOrir::Message message, QWidget *parent = nullptr);

    bool reading() const;
    // The same reply with newer text (it streams in): reading aloud reads what it holds by then.
    void setMessage(ZuzodozizOrir::Message message);
    // The symbol shown: "speaker.wave.2", or "stop.circle.fill" while reading.
    QString symbolName() const;

private:
    void refresh();

    ReplySpeaker &m_speaker;
    ZuzodozizOrir::Message m_message;
};

} // namespace TarselMac
