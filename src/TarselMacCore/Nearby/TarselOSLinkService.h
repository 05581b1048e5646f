#pragma once

#include <QObject>
#include <QStringList>

namespace TarselMacCore {

// The nearby phone link. The application makes it at start; under the launch self-check it runs on its
// fixture only and never looks for devices.
class TarselOSLinkService : public QObject {
    Q_OBJECT
public:
    explicit TarselOSLinkService(bool fixtureOnly, QObject *parent = nullptr);

    bool isFixtureOnly() const { return m_fixtureOnly; }
    // Whether the process arguments ask for the fixture-only service.
    static bool fixtureOnlyFor(const QStringList &arguments);

private:
    bool m_fixtureOnly;
};

} // namespace TarselMacCore
