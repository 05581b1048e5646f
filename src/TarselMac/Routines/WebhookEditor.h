#pragma once

#include "TarselMac/Routines/EditorSheet.h"
#include "TarselMacCore/Webhooks/WebhooksModel.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <QDialog>
#include <QPointer>

namespace TarselMac {

// The new-webhook sheet. Like the routine editor, a save closes only the sheet it started from.
class WebhookEditor : public EditorSheet {
    Q_OBJECT
public:
    WebhookEditor(TarselMacCore::WebhooksModel *model, QList<ZuzodozizOrir::Bot> teammates, QWidget *parent);

    const TarselMacCore::WebhookDraft &draft() const { return m_draft; }

private:
    void readForm();
    void refresh();
    void save() override;
    static QCoro::Task<> saveIn(QPointer<WebhookEditor> self, QPointer<TarselMacCore::WebhooksModel> model,
                                TarselMacCore::WebhookDraft draft);

    QPointer<TarselMacCore::WebhooksModel> m_model;
    TarselMacCore::WebhookDraft m_draft;
    bool m_saving = false;
};

} // namespace TarselMac
