/*
 * Shows the choice of sharing model providers and this computer's powers with other accounts, and
 * keeps it in step with a settings model. The constructor makes the fixed widgets once; render()
 * copies the model's state, error, busy flag and account list into them, at the start and after
 * each changed signal. Ticking a box only calls a setter on the model, and the next render sets
 * the box from the model again. m_accountIds and m_accountBoxes are replaced together, so an index
 * means the same account in both.
 */
#include "TarselMac/Settings/ServerSharingSectionView.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/LocalServices/ServerSharingSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::ServerSharingAccount;
using TarselMacCore::ServerSharingSettings;
using State = ServerSharingSettings::State;

namespace {

QLabel *note(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    // Plain text, so that markup characters in a text put here, such as an error from the model,
    // show as typed.
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString accountTitle(const ServerSharingAccount &account)
{
    // An account with no email goes by its name. It is filled in after the platform wording is
    // applied, so PlatformWords does not get to alter what the account is called.
    const QString who = account.email.isEmpty() ? account.name : account.email;
    return Platform::PlatformWords::local(QStringLiteral("Let %1's teammates use this Mac")).arg(who);
}

} // namespace

ServerSharingSectionView::ServerSharingSectionView(ServerSharingSettings *settings, QWidget *parent)
    : QGroupBox(QStringLiteral("Sharing with other accounts"), parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("local-server-sharing"));
    setAccessibleName(QStringLiteral("Sharing with other accounts"));
    auto *layout = new QVBoxLayout(this);

    m_status = note(this);
    m_status->setObjectName(QStringLiteral("local-server-sharing-status"));
    layout->addWidget(m_status);
    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("local-server-sharing-busy"));
    m_busy->setAccessibleName(QStringLiteral("Loading what this server shares"));
    // An empty range, 0 to 0, makes Qt draw a moving busy bar without a percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setMaximumWidth(160);
    layout->addWidget(m_busy);
    m_tryAgain = new QPushButton(QStringLiteral("Try again"), this);
    m_tryAgain->setAccessibleName(QStringLiteral("Try loading the sharing settings again"));
    layout->addWidget(m_tryAgain, 0, Qt::AlignLeft);
    connect(m_tryAgain, &QPushButton::clicked, this, [this] {
        if (m_settings)
            m_settings->reload();
    });

    m_ready = new QWidget(this);
    auto *ready = new QVBoxLayout(m_ready);
    ready->setContentsMargins(0, 0, 0, 0);
    m_shareProviders = new QCheckBox(QStringLiteral("Share the model providers with every account"), m_ready);
    m_shareProviders->setObjectName(QStringLiteral("local-server-share-providers"));
    m_shareProviders->setAccessibleName(m_shareProviders->text());
    ready->addWidget(m_shareProviders);
    QLabel *providersNote = note(m_ready);
    providersNote->setText(
        QStringLiteral("While this is off, teammates of other accounts cannot answer on this "
                       "server: their turns would run on your keys."));
    ready->addWidget(providersNote);
    QLabel *powersNote = note(m_ready);
    powersNote->setText(Platform::PlatformWords::local(QStringLiteral(
        "An account you allow here gets the powers of yours on this Mac: its teammates may run commands, "
        "work in folders and worktrees, use the tool servers and read attached files.")));
    ready->addWidget(powersNote);
    m_noAccounts = note(m_ready);
    m_noAccounts->setText(QStringLiteral("No other account has signed up on this server yet."));
    ready->addWidget(m_noAccounts);
    m_accounts = new QVBoxLayout;
    ready->addLayout(m_accounts);
    layout->addWidget(m_ready);
    connect(m_shareProviders, &QCheckBox::toggled, this, [this](bool on) {
        if (m_settings)
            m_settings->setShareProviders(on);
    });

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("local-server-sharing-error"));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("color: #c0392b;"));
    layout->addWidget(m_error);

    connect(settings, &ServerSharingSettings::changed, this, &ServerSharingSectionView::render);
    // Without this first call the loading, failed and ready parts would all be showing until the
    // model's next change.
    render();
}

void ServerSharingSectionView::render()
{
    if (!m_settings)
        return;
    const ServerSharingSettings &s = *m_settings;
    setVisible(s.state() != State::hidden);
    m_status->setVisible(s.state() == State::loading || s.state() == State::failed);
    // An error has two places: a failed load shows it in this status line above the Try again
    // button, while an error in the ready state goes to m_error below the controls, which stay on
    // view.
    m_status->setText(s.state() == State::loading ? QStringLiteral("Loading what this server shares…")
                                                  : s.error());
    m_busy->setVisible(s.state() == State::loading);
    m_tryAgain->setVisible(s.state() == State::failed);
    m_ready->setVisible(s.state() == State::ready);
    m_error->setVisible(s.state() == State::ready && !s.error().isEmpty());
    m_error->setText(s.error());

    // setChecked emits toggled when the tick changes; without the blocker a render would call
    // setShareProviders as if the owner had clicked.
    const QSignalBlocker blockShare(m_shareProviders);
    m_shareProviders->setChecked(s.sharing().shareProviders);
    m_shareProviders->setEnabled(!s.busy());

    const QList<ServerSharingAccount> others = s.otherAccounts();
    QStringList ids;
    for (const ServerSharingAccount &account : others)
        ids.append(account.id);
    // Order counts too: ids a, b becoming b, a rebuilds the rows, since boxes are matched to
    // accounts by position below.
    if (ids != m_accountIds) {
        // The account rows are made again only when the accounts change, not on every toggle.
        for (QCheckBox *box : m_accountBoxes)
            box->deleteLater();
        // The old boxes live until the event loop deletes them, so a render reached from a box's
        // own toggled signal does not destroy its sender. The list must drop them now, as the loop
        // below indexes it.
        m_accountBoxes.clear();
        m_accountIds = ids;
        for (const ServerSharingAccount &account : others) {
            auto *box = new QCheckBox(accountTitle(account), m_ready);
            box->setAccessibleName(box->text());
            const QString id = account.id;
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
                if (m_settings)
                    m_settings->setMachinePowers(id, on);
            });
            m_accounts->addWidget(box);
            m_accountBoxes.append(box);
        }
    }
    for (qsizetype i = 0; i < others.size(); ++i) {
        // ids equals m_accountIds by now, so box i belongs to others[i] and the index is in range.
        const QSignalBlocker block(m_accountBoxes[i]);
        m_accountBoxes[i]->setChecked(others[i].machinePowers);
        m_accountBoxes[i]->setEnabled(!s.busy());
    }
    m_noAccounts->setVisible(others.isEmpty());
}

} // namespace TarselMac

#include "moc_ServerSharingSectionView.cpp"
