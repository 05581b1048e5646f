/*
 * Keeps the Routines window on the current account and shows one of its two tabs. refresh compares
 * the account from the links with the one in use: for the same account it passes fleet changes to
 * the shown tab, for another it switches the page and calls rebuildTab. rebuildTab deletes the
 * shown view and builds the chosen one with a new store, and showTab calls it too when the choice
 * changes.
 */
#include "TarselMac/Routines/RoutinesWindow.h"

#include "TarselMac/Accessibility/AccessibleControls.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Routines/EmptyState.h"
#include "TarselMac/Routines/WebhooksView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>

namespace TarselMac {

using namespace TarselMacCore;

RoutinesWindow::RoutinesWindow(RoutinesWindowLinks links, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_links(std::move(links))
{
    setObjectName(QStringLiteral("routinesWindow"));
    setWindowTitle(QStringLiteral("Routines"));
    setMinimumSize(640, 520);
    resize(defaultWidth, defaultHeight);
    QPalette canvas = palette();
    canvas.setColor(QPalette::Window, TarselAppearance::canvas().resolve(this));
    setPalette(canvas);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    m_signedOut = new EmptyState(m_pages);
    m_signedOut->show(QStringLiteral("clock.arrow.2.circlepath"), QStringLiteral("Sign in to see routines"),
                      QStringLiteral("Routines run on your teammates in your Tarsel account."));
    m_signedIn = new QWidget(m_pages);
    auto *signedIn = new QVBoxLayout(m_signedIn);
    signedIn->setContentsMargins(0, 12, 0, 0);
    signedIn->setSpacing(0);
    auto *pickerRow = new QWidget(m_signedIn);
    pickerRow->setObjectName(QStringLiteral("routines.tabs"));
    pickerRow->setAccessibleName(QStringLiteral("Show"));
    pickerRow->setMaximumWidth(320);
    auto *pickerLayout = new QHBoxLayout(pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    m_picker = new QButtonGroup(this);
    m_picker->setExclusive(true);
    int id = 0;
    for (const QString &label : {QStringLiteral("Schedules"), QStringLiteral("Webhooks")}) {
        auto *button = new QPushButton(label, pickerRow);
        button->setObjectName(QStringLiteral("routines.tab.") + label.toLower());
        button->setAccessibleName(label);
        button->setCheckable(true);
        // Ids 0 and 1 stand for Tab::schedules and Tab::webhooks in the picked handler and in
        // showTab, so the order of the labels matters.
        m_picker->addButton(button, id++);
        pickerLayout->addWidget(button);
    }
    m_picker->button(0)->setChecked(true);
    signedIn->addWidget(pickerRow, 0, Qt::AlignHCenter);
    m_tabArea = new QVBoxLayout;
    signedIn->addLayout(m_tabArea, 1);
    // Added first, so it is the page shown at the start. That matters when there is no account at
    // first: refresh then finds nothing changed and returns without setting a page.
    m_pages->addWidget(m_signedOut);
    m_pages->addWidget(m_signedIn);
    layout->addWidget(m_pages);

    AccessibleControls::onPicked(
        m_picker, this, [this](int picked) { showTab(picked == 1 ? Tab::webhooks : Tab::schedules); });
    refresh();
}

RoutinesView *RoutinesWindow::schedules() const
{
    return m_schedules;
}

WebhooksView *RoutinesWindow::webhooks() const
{
    return m_webhooks;
}

// A cookie value shorter than 8 characters is used whole; with "abcdefghij" the key is the origin
// followed by "abcdefgh".
QString RoutinesWindow::accountKey(const QString &origin, const QString &cookieValue)
{
    return origin + cookieValue.left(8);
}

void RoutinesWindow::refresh()
{
    std::optional<RoutinesAccount> account = m_links.account ? m_links.account() : std::nullopt;
    // Each tab builds its store from one of these two, so an account lacking either is treated as
    // signed out.
    if (account && (!account->routines || !account->webhooks))
        account.reset();
    // Same means both absent, or both present with equal keys. The checks run in this order so
    // that m_account is read only when it holds a value.
    const bool same =
        account.has_value() == m_account.has_value() && (!account || account->key == m_account->key);
    if (same) {
        // The same account: only its fleet may have changed (a teammate renamed, added or removed).
        if (m_schedules)
            m_schedules->teammatesChanged();
        if (m_webhooks)
            m_webhooks->teammatesChanged();
        return;
    }
    m_account = std::move(account);
    m_pages->setCurrentWidget(m_account ? m_signedIn : m_signedOut);
    rebuildTab();
}

// The choice is stored even while signed out, when rebuildTab makes no view, so the next sign-in
// opens that tab. Checking the button covers a call that does not come from the picker.
void RoutinesWindow::showTab(Tab tab)
{
    m_picker->button(tab == Tab::webhooks ? 1 : 0)->setChecked(true);
    if (tab == m_tab && (m_schedules || m_webhooks))
        return;
    m_tab = tab;
    rebuildTab();
}

void RoutinesWindow::rebuildTab()
{
    // A tab's store lives only while it is shown: leaving it drops the store, whose late replies touch
    // nothing.
    delete m_schedules;
    // At most one of the two views exists at a time, and delete does nothing for a null pointer.
    delete m_webhooks;
    if (!m_account)
        return;
    if (m_tab == Tab::schedules) {
        m_schedules =
            new RoutinesView(std::make_unique<RoutinesModel>(m_account->routines), m_links.pages, m_signedIn);
        m_tabArea->addWidget(m_schedules);
    } else {
        m_webhooks =
            new WebhooksView(std::make_unique<WebhooksModel>(m_account->webhooks), m_links.pages, m_signedIn);
        m_tabArea->addWidget(m_webhooks);
    }
}

} // namespace TarselMac

#include "moc_RoutinesWindow.cpp"
