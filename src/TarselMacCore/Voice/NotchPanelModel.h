#pragma once

#include <QObject>

namespace TarselMacCore {

class LiveSessionModel;

// The notch pill's model. The pill is off until the voice feature adds it, so `start` polls nothing.
class NotchPanelModel : public QObject {
    Q_OBJECT
public:
    explicit NotchPanelModel(LiveSessionModel *live, QObject *parent = nullptr);

    virtual void start();
    bool isStarted() const { return m_started; }

private:
    LiveSessionModel *m_live;
    bool m_started = false;
};

} // namespace TarselMacCore
