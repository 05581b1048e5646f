#pragma once

#include "TarselMacCore/TeammateMemory/BotMemoryModel.h"
#include "TarselMacCore/TeammateMemory/MemoryFactsModel.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace TarselMac {

class BotMemoryFactsView;
class NoteReader;

namespace TeammateDetailParts {
class EmptyState;
class MessageRow;
} // namespace TeammateDetailParts

// What one teammate remembers: its remembered facts (when a facts model is given), its memory text with the
// per-turn budget, its topic notes and the earlier versions of its memory, with a reader for a note or an old
// version and a confirmation before an old version is restored. It owns both models.
class BotMemoryView : public QWidget {
    Q_OBJECT
public:
    enum class Section { facts, memory, topics, history };
    static QString toString(Section section);
    static std::optional<Section> sectionFromString(QStringView text);
    // "512 B", "1.5 KB" (a count of 1024 and more divided by 1024, one decimal, a dot whatever the locale).
    static QString bytes(qint64 count);

    // Without a facts model the view makes one that reads and writes nothing, and offers no Facts section.
    BotMemoryView(const QString &botName, TarselMacCore::BotMemoryModel *model,
                  TarselMacCore::MemoryFactsModel *facts, Section initialSection,
                  std::function<void()> onClose, bool workbenchLayout = false, QWidget *parent = nullptr);

    TarselMacCore::BotMemoryModel *model() const { return m_model; }
    TarselMacCore::MemoryFactsModel *facts() const { return m_facts; }
    bool hasFacts() const { return m_hasFacts; }
    Section section() const { return m_section; }
    void setSection(Section section);
    BotMemoryFactsView *factsView() const { return m_factsView; }
    NoteReader *noteReader() const;
    QMessageBox *restoreConfirmation() const;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *addHeader(const QString &botName);
    void addSectionPicker(QVBoxLayout *column);
    void addBody(QVBoxLayout *column);
    void addMemoryPage();
    void addTopicsPage();
    void addHistoryPage();
    void wireControls();
    void refresh();
    void refreshHistory();
    // A topic row's symbol in the list's text colour.
    QIcon topicSymbol() const;
    void factsChanged();
    void askToRestore(const TarselMacCore::BotMemoryVersion &version);
    void saveIfAllowed();

    QPointer<TarselMacCore::BotMemoryModel> m_model;
    QPointer<TarselMacCore::MemoryFactsModel> m_facts;
    bool m_hasFacts;
    QString m_botName;
    std::function<void()> m_onClose;
    Section m_section;
    QList<Section> m_sections;
    QLabel *m_subtitle;
    QPushButton *m_reload;
    QTabBar *m_picker;
    TeammateDetailParts::MessageRow *m_notice;
    QStackedWidget *m_body;
    QWidget *m_loading;
    TeammateDetailParts::EmptyState *m_unavailable;
    QStackedWidget *m_sectionPages;
    BotMemoryFactsView *m_factsView = nullptr;
    QWidget *m_memoryPage;
    QLabel *m_truncated;
    QPlainTextEdit *m_editor;
    QLabel *m_status;
    QPushButton *m_revert;
    QPushButton *m_save;
    QStackedWidget *m_topicPages;
    QListWidget *m_topics;
    QStackedWidget *m_historyPages;
    QWidget *m_historyHolder;
    QVBoxLayout *m_historyColumn;
    QList<TarselMacCore::BotMemoryVersion> m_shownVersions;
    QPointer<NoteReader> m_reader;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace TarselMac
