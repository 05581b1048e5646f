#pragma once

#include <QObject>

#include <memory>

namespace TarselMacCore {

class DemoSessionTransport;
class LiveSessionModel;
class PrototypeModel;

// A live session of its own for the offline demo, connected to the demo's server on this computer
// (`DemoSessionTransport`) over the demo model, so the live workspace's conversation views can run on the
// demo's sample data. It connects when made and lives as long as the demo that shows it; it never reaches
// a network, and the application's own session is not touched.
class DemoSession : public QObject {
public:
    explicit DemoSession(PrototypeModel *model, QObject *parent = nullptr);
    ~DemoSession() override;

    LiveSessionModel *live() const { return m_live.get(); }
    PrototypeModel *model() const { return m_model; }

    // The account the demo's session is signed in as: no server, no cookie.
    static constexpr auto origin = "local-demo:";

private:
    PrototypeModel *m_model;
    std::shared_ptr<DemoSessionTransport> m_transport;
    std::unique_ptr<LiveSessionModel> m_live;
};

} // namespace TarselMacCore
