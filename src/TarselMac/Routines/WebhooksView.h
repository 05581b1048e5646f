#pragma once

#include "TarselMac/Routines/RoutinesPage.h"
#include "TarselMacCore/Webhooks/WebhookListModel.h"
#include "TarselMacCore/Webhooks/WebhooksModel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace TarselMac {

class SecretReveal;
class WebhookEditor;

// The Webhooks tab: a header with "New webhook", the listener's banner, the new URL panel, the store's
// notice and the webhooks with their latest attempts. Owns its store, which lives only while the tab is
// shown; the rows follow a list model kept by webhook id, and a row's widget is made again only when the
// list model says that webhook's row changed.
class WebhooksView : public RoutinesPage {
    Q_OBJECT
public:
    WebhooksView(std::unique_ptr<TarselMacCore::WebhooksModel> model, RoutinesPageLinks links,
                 QWidget *parent = nullptr);
    ~WebhooksView() override;

    TarselMacCore::WebhooksModel *model() const { return m_model.get(); }
    TarselMacCore::WebhookListModel *rows() const { return m_listModel.get(); }
    // The fleet changed: names in rows and whether "New webhook" is offered follow it.
    void teammatesChanged();
    WebhookEditor *editor() const;
    void openEditor();
    void confirmRotate(const TarselMacCore::WebhookItem &webhook);
    void confirmDelete(const TarselMacCore::WebhookItem &webhook);

protected:
    // Loads again each time the view comes back on screen: what changed on the server while the window
    // was closed (a webhook's calls, a routine's runs) shows when it opens.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildPage();
    void wireModel();
    void showState();
    QWidget *makeRow(const TarselMacCore::WebhookListRow &row);
    void addAttemptLine(QVBoxLayout *layout, const TarselMacCore::WebhookAttemptItem &attempt, QWidget *row);

    std::unique_ptr<TarselMacCore::WebhooksModel> m_model;
    std::unique_ptr<TarselMacCore::WebhookListModel> m_listModel;
    QLabel *m_banner;
    SecretReveal *m_reveal;
    QPointer<WebhookEditor> m_editor;
    // While shown, the overview is read again now and then: the server tells no one when a call lands.
    QTimer *m_follow = nullptr;

public:
    static constexpr int followIntervalMs = 3000;
};

} // namespace TarselMac
