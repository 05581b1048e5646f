#pragma once

#include "TarselMacCore/Palette/CommandPaletteItems.h"

#include <QDialog>
#include <QUuid>
#include <QWidget>

#include <functional>

class QLineEdit;
class QLabel;
class QListWidget;

namespace TarselMacCore {
class DeliverableLibraryModel;
class LiveSessionModel;
struct ZerezuvAccount;
} // namespace TarselMacCore

namespace TarselMac {

// A centred symbol, title and optional description: what a pane shows when it has nothing to show.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString &title, const QString &symbol, const QString &description,
                   QWidget *parent = nullptr);
};

// The panes of the workspace that their own features fill in. Each is made for one account (and
// teammate) and is replaced, with whatever it built, when that changes; until its feature lands it is
// an empty pane carrying its name.
class DeliverablesLibraryView : public QWidget {
    Q_OBJECT
public:
    DeliverablesLibraryView(TarselMacCore::LiveSessionModel *live,
                            TarselMacCore::DeliverableLibraryModel *library, QWidget *parent = nullptr);
};

class LiveTodayView : public QWidget {
    Q_OBJECT
public:
    LiveTodayView(const TarselMacCore::ZerezuvAccount &account, QWidget *parent = nullptr);
};

class NativeAssistantConversationView : public QWidget {
    Q_OBJECT
public:
    // Whether the assistant's conversation is built; while it is not, this pane is an empty stand-in and a
    // freshly signed-in window opens on the workspace instead.
    static constexpr bool isBuilt = false;

    NativeAssistantConversationView(const TarselMacCore::ZerezuvAccount &account,
                                    TarselMacCore::LiveSessionModel *live, bool isEmbedded,
                                    QWidget *parent = nullptr);
};

class NativeBrowserPreviewView : public QWidget {
    Q_OBJECT
public:
    NativeBrowserPreviewView(const TarselMacCore::ZerezuvAccount &account, const QString &botId,
                             const QString &botName, QWidget *parent = nullptr);
};

// The inspector column of the three-pane workbench.
class WorkbenchInspectorStandIn : public QWidget {
    Q_OBJECT
public:
    explicit WorkbenchInspectorStandIn(const QUuid &browserRevision, QWidget *parent = nullptr);
};

// The go-to palette: the palette items in a list under a search field. Choosing a row hands it to
// `onItem` and then calls `onClose`; Escape only calls `onClose`.
class CommandPaletteView : public QDialog {
    Q_OBJECT
public:
    CommandPaletteView(QList<TarselMacCore::PaletteItem> items,
                       std::function<void(const TarselMacCore::PaletteItem &)> onItem,
                       std::function<void()> onClose, QWidget *parent = nullptr);

    const QList<TarselMacCore::PaletteItem> &items() const { return m_items; }
    QListWidget *list() const { return m_list; }
    // Runs the row at `index` of the shown list.
    void choose(int index);

protected:
    void reject() override;

private:
    void filter(const QString &text);

    QList<TarselMacCore::PaletteItem> m_items;
    std::function<void(const TarselMacCore::PaletteItem &)> m_onItem;
    std::function<void()> m_onClose;
    QLineEdit *m_search;
    QListWidget *m_list;
    bool m_closed = false;
};

} // namespace TarselMac
