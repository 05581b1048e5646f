#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

namespace TarselMacCore {

// The owner of the computer-use drivers for one user-data folder. For now it only keeps its once-per-process
// start; the drivers arrive with the computer-use feature.
class ComputerUse : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString &)>;

    ComputerUse(QString userData, QMap<QString, QString> environment, Log log, QObject *parent = nullptr);

    // The application's data folder ("Tarsel" in the per-user data location).
    static QString defaultUserData();

    // Acts on the first call only; later calls do nothing.
    virtual void initialize();
    bool isInitialized() const { return m_initialized; }
    const QString &userData() const { return m_userData; }

private:
    QString m_userData;
    QMap<QString, QString> m_environment;
    Log m_log;
    bool m_initialized = false;
};

} // namespace TarselMacCore
