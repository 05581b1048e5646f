#pragma once

#include <QObject>
#include <QPointer>

namespace TarselMacCore {

class LiveSessionModel;

// The Quick chat panel's controller. The panel arrives with the voice feature; until then none is made.
class QuickChatController : public QObject {
    Q_OBJECT
public:
    explicit QuickChatController(LiveSessionModel *live, QObject *parent = nullptr);

    // The panel once made; none before.
    QObject *panel() const { return m_panel; }
    virtual void show();

private:
    LiveSessionModel *m_live;
    QPointer<QObject> m_panel;
};

} // namespace TarselMacCore
