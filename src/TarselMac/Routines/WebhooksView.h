#pragma once

#include "TarselMac/Routines/RoutinesView.h"
#include "TarselMacCore/Webhooks/WebhooksModel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace TarselMac {

class EmptyState;
class SecretReveal;
class WebhookEditor;

// The Webhooks tab: a header with "New webhook", the listener's banner, the new URL panel, the store's
// notice and the webhooks with their latest attempts. Owns its store, which lives only while the tab is
// shown; rows are kept by webhook id.
class WebhooksView : public QWidget {
    Q_OBJECT
public:
    WebhooksView(std::unique_ptr<TarselMacCore::WebhooksModel> model, RoutinesPageLinks links,
                 QWidget *parent = nullptr);
    ~WebhooksView() override;

    TarselMacCore::WebhooksModel *model() const { return m_model.get(); }
    WebhookEditor *editor() const;
    void openEditor();
    void confirmRotate(const TarselMacCore::WebhookItem &webhook);
    void confirmDelete(const TarselMacCore::WebhookItem &webhook);

private:
    void showState();
    void syncRows();
    QString teammateName(const QString &botId) const;
    QWidget *makeRow(const TarselMacCore::WebhookItem &webhook);

    std::unique_ptr<TarselMacCore::WebhooksModel> m_model;
    RoutinesPageLinks m_links;
    QPushButton *m_newWebhook;
    QLabel *m_banner;
    SecretReveal *m_reveal;
    QWidget *m_noticeStrip;
    QLabel *m_notice;
    QStackedWidget *m_content;
    EmptyState *m_empty;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    struct Row {
        QWidget *widget = nullptr;
        TarselMacCore::WebhookItem webhook;
        QList<TarselMacCore::WebhookAttemptItem> attempts;
        QString teammate;
    };
    QHash<QString, Row> m_rowsById;
    QPointer<WebhookEditor> m_editor;
};

} // namespace TarselMac
