#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace TarselMacCore {

class LiveSessionModel;

// The welcome of an account without a visible teammate: the name typed for the first agent, whether a
// creation runs, and the last error or warning sentence. One creation at a time; a failure keeps the
// typed name, a success without warning empties it.
class FirstAgentModel : public QObject {
    Q_OBJECT
public:
    explicit FirstAgentModel(LiveSessionModel *live, QObject *parent = nullptr);

    const QString &name() const { return m_name; }
    void setName(QString name);
    bool isCreating() const { return m_creating; }
    const std::optional<QString> &message() const { return m_message; }

    // Creates the agent unless a creation already runs; the live session selects it when it exists.
    void create();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> createIn(QPointer<FirstAgentModel> self, QPointer<LiveSessionModel> live,
                                  QString name);

    QPointer<LiveSessionModel> m_live;
    QString m_name;
    bool m_creating = false;
    std::optional<QString> m_message;
};

} // namespace TarselMacCore
