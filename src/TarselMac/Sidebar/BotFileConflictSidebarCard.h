#pragma once

#include "ZuzodozizOrir/Accounts/BotFileKeep.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace TarselMac {

class BotFileConflictSidebarCard;

// One teammate changed on two devices: the sentence and "Drive version" / "This version".
class BotFileConflictRow : public QWidget {
    Q_OBJECT
public:
    BotFileConflictRow(BotFileConflictSidebarCard *card, QString id, const QString &name,
                       QWidget *parent = nullptr);
    const QString &id() const { return m_id; }
    QPushButton *driveButton() const { return m_drive; }
    QPushButton *hereButton() const { return m_here; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void refresh();

    QPointer<BotFileConflictSidebarCard> m_card;
    QString m_id;
    QPushButton *m_drive;
    QPushButton *m_here;
};

// The card of teammates whose file was changed on two devices. Picking a side disables that row's buttons
// until the choice is answered; the row goes when the session's conflict list no longer holds it.
class BotFileConflictSidebarCard : public QObject {
    Q_OBJECT
public:
    using Choose = std::function<QCoro::Task<>(QString id, ZuzodozizOrir::BotFileKeep keep)>;
    explicit BotFileConflictSidebarCard(Choose choose, QObject *parent = nullptr);

    const std::optional<QString> &busy() const { return m_busy; }
    void pick(const QString &id, ZuzodozizOrir::BotFileKeep keep);

Q_SIGNALS:
    void busyChanged();

private:
    static QCoro::Task<> pickIn(QPointer<BotFileConflictSidebarCard> self, Choose choose, QString id,
                                ZuzodozizOrir::BotFileKeep keep);
    void setBusy(std::optional<QString> busy);

    Choose m_choose;
    std::optional<QString> m_busy;
};

} // namespace TarselMac
