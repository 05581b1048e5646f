#pragma once

#include "TarselMacCore/Browser/BrowserPreviewModel.h"
#include "TarselMacCore/Browser/BrowserTakeoverModel.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace TarselMac {

// The take-over transport when no server client can be built for the account: every input contacts
// nothing and fails with `noSession`.
class UnavailableTakeover final : public TarselMacCore::BrowserTakeoverTransport {
public:
    QCoro::Task<TarselMacCore::BrowserPanelState>
    browserTakeover(QString botId, TarselMacCore::BrowserTakeoverAction action) const override;
};

class BrowserFrameRegion;
class EmptyStateView;
class BrowserClickLayer;

// One teammate's hosted browser as a workspace page: its state, the page image the server sends about once
// a second, the address bar, start and stop, the profiles, the page the teammate's browser tool visited,
// and, where the server allows it, the user's take-over of the page. Everything goes through the two models
// the page owns; the page polls while it is on screen and stops when it leaves.
class NativeBrowserPreviewView : public QWidget {
    Q_OBJECT
public:
    // For a host: the teammate's page over the account's clients. A missing client (no session root, or
    // an origin the client refuses) is replaced by the unavailable stand-ins, so the page still opens and
    // reports each failure in its own words.
    NativeBrowserPreviewView(std::shared_ptr<const TarselMacCore::BrowserPreviewTransport> preview,
                             std::shared_ptr<const TarselMacCore::BrowserTakeoverTransport> takeover,
                             const QString &botId, const QString &botName, QWidget *parent = nullptr);
    // Over models made by the caller; the page takes them over.
    NativeBrowserPreviewView(TarselMacCore::BrowserPreviewModel *model,
                             TarselMacCore::BrowserTakeoverModel *takeover, const QString &botName,
                             QWidget *parent = nullptr);

    TarselMacCore::BrowserPreviewModel *model() const { return m_model; }
    TarselMacCore::BrowserTakeoverModel *takeover() const { return m_takeover; }
    const QString &botName() const { return m_botName; }
    bool controlling() const { return m_controlling; }

    // The line of the status strip for the model's operation, state and error.
    static QString statusText(const TarselMacCore::BrowserPreviewModel &model);
    // The link state of the take-over bar.
    static QString linkText(const TarselMacCore::BrowserTakeoverModel &takeover);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    QWidget *header();
    QWidget *agentRow();
    QWidget *statusStrip();
    QWidget *errorLine();
    QWidget *pollErrorRow();
    QWidget *addressBar();
    QWidget *takeoverBar();
    QWidget *startPrompt();
    QWidget *runningFooter();
    void addPageImage(QVBoxLayout *column);
    void wireControls();
    void refresh();
    void navigate();
    void act(std::optional<TarselMacCore::BrowserTakeoverAction> action);
    void sendText();
    bool idle() const;

    QPointer<TarselMacCore::BrowserPreviewModel> m_model;
    QPointer<TarselMacCore::BrowserTakeoverModel> m_takeover;
    QString m_botName;
    bool m_controlling = false;
    bool m_polling = false;

    QLabel *m_profileLabel = nullptr;
    QWidget *m_agentRow = nullptr;
    QWidget *m_agentDivider = nullptr;
    QLabel *m_agentUrl = nullptr;
    QPushButton *m_openAgent = nullptr;
    QProgressBar *m_statusSpinner = nullptr;
    QWidget *m_statusDot = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_statusRetry = nullptr;
    QWidget *m_errorLine = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_pollErrorRow = nullptr;
    QLabel *m_pollErrorText = nullptr;
    QPushButton *m_pollRetry = nullptr;
    QWidget *m_addressBar = nullptr;
    QLineEdit *m_address = nullptr;
    QPushButton *m_go = nullptr;
    QPushButton *m_reload = nullptr;
    QPushButton *m_stop = nullptr;
    QWidget *m_takeoverBar = nullptr;
    QPushButton *m_takeControl = nullptr;
    QLabel *m_linkState = nullptr;
    QWidget *m_takeoverControls = nullptr;
    QLineEdit *m_typed = nullptr;
    QPushButton *m_type = nullptr;
    QList<QPushButton *> m_takeoverButtons;
    QLabel *m_takeoverError = nullptr;
    QWidget *m_startPrompt = nullptr;
    QPushButton *m_startBot = nullptr;
    QPushButton *m_startGuest = nullptr;
    BrowserFrameRegion *m_frameRegion = nullptr;
    EmptyStateView *m_empty = nullptr;
    QWidget *m_footer = nullptr;
    QLabel *m_pageTitle = nullptr;
    QLabel *m_pageUrl = nullptr;
    QPushButton *m_profileBot = nullptr;
    QPushButton *m_profileGuest = nullptr;
};

} // namespace TarselMac
