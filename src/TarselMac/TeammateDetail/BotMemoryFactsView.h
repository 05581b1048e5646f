#pragma once

#include "TarselMacCore/TeammateMemory/MemoryFactsModel.h"

#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace TarselMacCore {
class MemoryFactsList;
}

namespace TarselMac {

namespace TeammateDetailParts {
class EmptyState;
class MessageRow;
} // namespace TeammateDetailParts

// A painted row with a caption and buttons at its end ("Edit" and "Forget", or "Restore"). A click on a
// button is reported with the row; the buttons are drawn disabled while `enabled` says so.
class FactRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The caption of a row (drawn after the text for facts, under it for forgotten entries).
    using Caption = std::function<QString(const QModelIndex &)>;
    FactRowDelegate(QStringList buttons, bool captionUnder, Caption caption, QObject *parent);

    void setEnabledButtons(QList<bool> enabled);
    QString caption(const QModelIndex &index) const { return m_caption(index); }
    const QStringList &buttons() const { return m_buttons; }
    // A press of a row's button, by the pointer or an assistive tool: reported unless it is drawn disabled.
    void press(int row, int which);
    // Where a row's button is drawn, in the view's coordinates.
    QRect buttonRect(const QRect &row, int which, const QFontMetrics &metrics) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

Q_SIGNALS:
    void buttonClicked(int row, int which);

private:
    QStringList m_buttons;
    QList<bool> m_enabled;
    bool m_captionUnder;
    Caption m_caption;
};

// The sheet that rewords one fact.
class FactEditSheet : public QDialog {
    Q_OBJECT
public:
    FactEditSheet(const TarselMacCore::MemoryFact &fact, QWidget *parent);
    QLineEdit *field() const { return m_field; }

private:
    QLineEdit *m_field;
};

// The "Facts" section of a teammate's memory sheet: its profile and remembered facts, a search, adding,
// rewording, forgetting and undoing, and the forgotten list. Every change is one call on the facts model;
// after a change `onChanged` lets the sheet bring its memory text up to date. Nothing that writes is
// enabled until the model has loaded.
class BotMemoryFactsView : public QWidget {
    Q_OBJECT
public:
    BotMemoryFactsView(TarselMacCore::MemoryFactsModel *model, std::function<void()> onChanged,
                       QWidget *parent = nullptr);

    // A day "yyyy-MM-dd" in the user's locale ("Mar 4, 2025"), the same day in every zone; other text as is.
    static QString dayText(const QString &day);

    QListView *factsList() const { return m_factsList; }
    QListView *forgottenList() const { return m_forgottenList; }
    FactRowDelegate *factsDelegate() const { return m_factsDelegate; }
    FactRowDelegate *forgottenDelegate() const { return m_forgottenDelegate; }
    FactEditSheet *editSheet() const { return m_editSheet; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void addNotices(QVBoxLayout *column);
    void addProfile(QVBoxLayout *column);
    void addSearch(QVBoxLayout *column);
    void addLists(QVBoxLayout *column);
    void addNewFact(QVBoxLayout *column);
    void wireControls();
    void refresh();
    void add();
    void openEdit(int row);
    static QCoro::Task<> addIn(QPointer<BotMemoryFactsView> self,
                               QPointer<TarselMacCore::MemoryFactsModel> model, QString text);
    static QCoro::Task<> saveProfileIn(QPointer<BotMemoryFactsView> self,
                                       QPointer<TarselMacCore::MemoryFactsModel> model, QString text);
    static QCoro::Task<> editIn(QPointer<BotMemoryFactsView> self,
                                QPointer<TarselMacCore::MemoryFactsModel> model,
                                TarselMacCore::MemoryFact fact, QString text);
    static QCoro::Task<> thenChanged(QPointer<BotMemoryFactsView> self, QCoro::Task<> task);
    void changedNow();

    QPointer<TarselMacCore::MemoryFactsModel> m_model;
    std::function<void()> m_onChanged;
    std::optional<QString> m_profileDraft;
    TeammateDetailParts::MessageRow *m_refusal;
    TeammateDetailParts::MessageRow *m_notice;
    QPushButton *m_undo;
    QLabel *m_profileText;
    QLabel *m_noProfile;
    QPlainTextEdit *m_profileEditor;
    QLabel *m_counter;
    QPushButton *m_profileEdit;
    QPushButton *m_profileCancel;
    QPushButton *m_profileSave;
    QLineEdit *m_search;
    QTabBar *m_show;
    QStackedWidget *m_lists;
    TeammateDetailParts::EmptyState *m_noFacts;
    TeammateDetailParts::EmptyState *m_nothingForgotten;
    QListView *m_factsList;
    QListView *m_forgottenList;
    TarselMacCore::MemoryFactsList *m_facts;
    TarselMacCore::MemoryFactsList *m_forgotten;
    FactRowDelegate *m_factsDelegate;
    FactRowDelegate *m_forgottenDelegate;
    QLineEdit *m_newFact;
    QPushButton *m_remember;
    QPointer<FactEditSheet> m_editSheet;
};

} // namespace TarselMac
