#pragma once

#include "ZuzodozizOrir/Models/Bot.h"

#include <QDialog>

#include <functional>

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

// A teammate's activity or memory shown as a window-modal sheet over its window. Escape and "Done" close it
// (and delete it).
class TeammateSheet : public QDialog {
    Q_OBJECT
public:
    TeammateSheet(const QString &objectName, QSize size, QWidget *parent);
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

private:
    QWidget *m_content = nullptr;
};

namespace TeammateSheets {

// The activity sheet of a teammate (opened on "Why") over the signed-in account's server; "Open
// conversation" shows the run's thread. Null when the session has no server client (then nothing opens).
TeammateSheet *openActivity(TarselMacCore::LiveSessionModel *live, const ZuzodozizOrir::Bot &bot,
                            QWidget *parent);
// The memory sheet of a teammate, opened on its remembered facts.
TeammateSheet *openMemory(TarselMacCore::LiveSessionModel *live, const ZuzodozizOrir::Bot &bot,
                          QWidget *parent);

} // namespace TeammateSheets

} // namespace TarselMac
