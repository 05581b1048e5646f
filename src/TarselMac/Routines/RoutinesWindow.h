#pragma once

#include "TarselMac/Routines/RoutinesView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QStackedWidget;
class QVBoxLayout;

namespace TarselMacCore {
class RoutinesTransport;
class WebhooksTransport;
} // namespace TarselMacCore

namespace TarselMac {

class EmptyState;
class WebhooksView;

// The signed-in account as the Routines window sees it: its key (the origin and the first 8 characters of
// the session cookie's value) and the two clients its tabs' stores use.
struct RoutinesAccount {
    QString key;
    std::shared_ptr<const TarselMacCore::RoutinesTransport> routines;
    std::shared_ptr<const TarselMacCore::WebhooksTransport> webhooks;
};

struct RoutinesWindowLinks {
    // The signed-in account, or none (signed out, or a client that could not be made).
    std::function<std::optional<RoutinesAccount>()> account;
    RoutinesPageLinks pages;
};

// The single "Routines" window: the tabs "Schedules" and "Webhooks" for the signed-in account, or a
// placeholder. A tab's store lives only while its tab is shown, and everything is built anew when the
// account's key changes.
class RoutinesWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 760;
    static constexpr int defaultHeight = 620;
    enum class Tab { schedules, webhooks };

    explicit RoutinesWindow(RoutinesWindowLinks links = {}, QWidget *parent = nullptr);

    // Follows the signed-in account and its fleet (call on every change of the live session).
    void refresh();
    void showTab(Tab tab);
    Tab tab() const { return m_tab; }
    RoutinesView *schedules() const;
    WebhooksView *webhooks() const;

    // The account key of a signed-in account: origin followed by the first 8 characters of the cookie value.
    static QString accountKey(const QString &origin, const QString &cookieValue);

private:
    void rebuildTab();

    RoutinesWindowLinks m_links;
    Tab m_tab = Tab::schedules;
    std::optional<RoutinesAccount> m_account;
    QStackedWidget *m_pages;
    EmptyState *m_signedOut;
    QWidget *m_signedIn;
    QButtonGroup *m_picker;
    QVBoxLayout *m_tabArea;
    QPointer<RoutinesView> m_schedules;
    QPointer<WebhooksView> m_webhooks;
};

} // namespace TarselMac
