#pragma once

#include "TarselMacCore/Nearby/TarselOSLinkProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

class QSslSocket;

namespace TarselMacCore {

class TarselOSLinkService;

// One accepted phone connection: collects bytes until one frame is whole, lets the service answer it,
// sends the answer as one frame and closes. Bytes after the first frame are discarded. It deletes itself
// when the socket is gone.
class TarselOSLinkConnection : public QObject {
    Q_OBJECT
public:
    // Takes `socket` (already encrypted) over.
    TarselOSLinkConnection(QSslSocket *socket, QPointer<TarselOSLinkService> service);
    ~TarselOSLinkConnection() override;

private:
    void receive();
    void sendError();
    void send(const QByteArray &frame, bool paired);
    void finish();
    static QCoro::Task<> answerIn(QPointer<TarselOSLinkConnection> self,
                                  QPointer<TarselOSLinkService> service,
                                  TarselOSLinkProtocol::Request request);

    QSslSocket *m_socket;
    QPointer<TarselOSLinkService> m_service;
    QByteArray m_buffer;
    // A whole frame has arrived: nothing more is read.
    bool m_answering = false;
    // The answer was "paired": once it has left, the service switches to the new key.
    bool m_paired = false;
    bool m_finished = false;
};

} // namespace TarselMacCore
