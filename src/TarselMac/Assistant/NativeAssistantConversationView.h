#pragma once

#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QAbstractButton>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace Platform {
class Keychain;
}

namespace TarselMacCore {
class LiveSessionModel;
class NativeAssistantConversationModel;
class SessionRoot;
class TarselOSLinkService;
} // namespace TarselMacCore

namespace TarselMac {

class ComposerField;
class FlowerView;
class MarkdownMessageView;

// One transcript row painted as a bubble: the role label ("Tarsel" or "You") above the message text, at
// most 600 pixels wide, assistant replies at the leading edge of the column on the panel colour and the
// user's messages at the trailing edge on a faint accent. The user's text is plain, as typed; Tarsel's
// replies are Markdown drawn by the conversation's own MarkdownMessageView (code blocks with Copy, lists,
// emphasis), measured and painted from one hidden view. An opened row is a live editor: a read-only
// text for the user's messages, a MarkdownMessageView for replies, so text can be selected and a code
// block copied.
class AssistantBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int maximumBubbleWidth = 600;
    static constexpr int columnWidth = 720;
    static constexpr int columnMargin = 18;
    static constexpr int rowGap = 12;

    explicit AssistantBubbleDelegate(QObject *parent = nullptr);
    ~AssistantBubbleDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // Where a row's bubble and its text stand within the row's rectangle.
    struct Geometry {
        QRect bubble;
        QRect label;
        QRect text;
    };
    Geometry geometry(const QStyleOptionViewItem &option, const QModelIndex &index) const;

private:
    // The hidden reply view that measures and paints replies, holding `text` in the appearance and font of
    // `view`.
    MarkdownMessageView &stamp(const QString &text, const QFont &font, const QWidget *view) const;

    mutable std::unique_ptr<MarkdownMessageView> m_stamp;
    mutable std::optional<QString> m_stampedText;
    mutable int m_stampedScheme = -1;
    // Reply heights by text and width, for the appearance and font the hidden view holds.
    mutable QHash<std::pair<QString, int>, int> m_replyHeights;
};

// The send button: an arrow on the accent, or a small spinner while a send runs.
class AssistantSendButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit AssistantSendButton(QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    bool m_busy = false;
    int m_spin = 0;
    int m_timer = 0;
};

// The screen of "Ask Tarsel": a header with the Sync button, then the unlocking indicator, the panel that
// sends the user to Settings for a recovery key, or the conversation (transcript, branch picker, notices,
// voice-draft inbox, provider and model pickers, composer). It shows what its model publishes and turns
// each gesture into one call on the model; it keeps no conversation data and decides nothing itself.
// It unlocks the model each time it is shown and locks it when hidden or when the signed-in account is no
// longer the model's own.
class NativeAssistantConversationView : public QWidget {
    Q_OBJECT
public:
    // What the view reads of the signed-in session: the account now and each change of it, and the
    // session's root that the conversation's server side is made over.
    struct Links {
        // The signed-in account; none when signed out or once the session is gone.
        std::function<std::optional<TarselMacCore::ZerezuvAccount>()> account;
        // Calls `then` while `context` lives, each time the signed-in account may have changed.
        std::function<void(QObject *context, std::function<void()> then)> watchAccount;
        // The signed-in account's root; null when there is none.
        std::function<std::shared_ptr<TarselMacCore::SessionRoot>()> root;

        // Follows the session, and reads as signed out once it is gone.
        static Links of(TarselMacCore::LiveSessionModel *live);
    };

    struct Services {
        // Opens the application's Settings window, where the recovery key and Drive are set up.
        std::function<void()> showSettings;
        // Voice drafts from nearby devices; none shows no inbox.
        QPointer<TarselMacCore::TarselOSLinkService> link;
        // Where the recovery key and the key bundle are kept; none is the system's keyring.
        std::shared_ptr<Platform::Keychain> keychain;
        // Read each time the transcript follows a new message; none reads as motion allowed.
        std::function<bool()> reduceMotion;
        // Makes the conversation's model (owned by the view); none makes it over the session's root.
        std::function<TarselMacCore::NativeAssistantConversationModel *(QObject *parent)> makeModel;
    };

    NativeAssistantConversationView(const TarselMacCore::ZerezuvAccount &account, Links links,
                                    bool isEmbedded, Services services, QWidget *parent = nullptr);
    ~NativeAssistantConversationView() override;

    TarselMacCore::NativeAssistantConversationModel *model() const { return m_model; }
    QListView *transcript() const { return m_list; }
    // How long following a new message scrolls.
    static constexpr int followDurationMs = 500;

Q_SIGNALS:
    // A stand-alone view closes itself (its account changed); an embedded one never does.
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    QWidget *buildHeader();
    QWidget *buildConversation();
    QWidget *emptyState(QWidget *page);
    QListView *transcriptList(QWidget *page);
    QWidget *branchRow(QWidget *page);
    QWidget *stateRow(QWidget *page);
    QWidget *retryRow(QWidget *page);
    QWidget *inbox(QWidget *page);
    QWidget *engineRow(QWidget *page);
    QWidget *composer(QWidget *page);
    void refresh();
    void refreshBranchPicker();
    void refreshProviderPickers();
    void refreshInbox();
    void refreshMissingPanel();
    void followNewest();
    void accountMayHaveChanged();
    // Unlocks the model and prepares it again, as each appearance does.
    void unlock();
    void chooseBranch(int index);
    void chooseProvider(int index);
    void chooseModel(int index);

    Links m_links;
    bool m_isEmbedded;
    Services m_services;
    TarselMacCore::NativeAssistantConversationModel *m_model = nullptr;
    std::optional<TarselMacCore::ZerezuvAccount> m_seenAccount;

    FlowerView *m_flower = nullptr;
    QPushButton *m_sync = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_missing = nullptr;
    QVBoxLayout *m_missingLayout = nullptr;
    QWidget *m_missingPanel = nullptr;
    QString m_missingDescription;
    QWidget *m_conversation = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_emptyState = nullptr;
    QLabel *m_promise = nullptr;
    QLabel *m_privacy = nullptr;
    QComboBox *m_branchPicker = nullptr;
    QWidget *m_branchRow = nullptr;
    QLabel *m_notice = nullptr;
    QWidget *m_stateRow = nullptr;
    QLabel *m_stateText = nullptr;
    QPushButton *m_connectDrive = nullptr;
    QPushButton *m_syncNow = nullptr;
    QWidget *m_retryRow = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_inbox = nullptr;
    QVBoxLayout *m_inboxColumn = nullptr;
    QHash<QString, QPointer<QWidget>> m_inboxCards;
    QWidget *m_engineRow = nullptr;
    QComboBox *m_providerPicker = nullptr;
    QComboBox *m_modelPicker = nullptr;
    QWidget *m_composer = nullptr;
    QLabel *m_limit = nullptr;
    ComposerField *m_field = nullptr;
    AssistantSendButton *m_send = nullptr;

    bool m_writingDraft = false;
    // Whether the transcript shows its end.
    bool m_atEnd = true;
    // The last record's id as last seen: none before the first look, then the id or an empty text.
    std::optional<QString> m_lastEventID;
    QPointer<QPropertyAnimation> m_follow;
    QPersistentModelIndex m_openEditor;
};

} // namespace TarselMac
