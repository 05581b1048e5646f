#pragma once

#include "TarselMacCore/Conversation/BotSettingsModel.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

class FlowerView;

// One teammate's settings sheet: profile (name, role, description, colour), engine and model, up to three
// fallbacks, the behaviour switches, and deleting the teammate. It edits a copy and sends only on Save;
// Cancel (Escape) closes it at once. A failed save or delete shows its sentence in red and keeps the edits.
class BotSettingsView : public QDialog {
    Q_OBJECT
public:
    BotSettingsView(TarselMacCore::LiveSessionModel *live, const ZuzodozizOrir::Bot &bot,
                    std::optional<QList<TarselMacCore::BotModelChoice>> preloadedChoices = std::nullopt,
                    QWidget *parent = nullptr);

    TarselMacCore::BotSettingsModel *model() const { return m_model; }
    FlowerView *headerFlower() const { return m_flower; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *deleteButton() const { return m_delete; }
    QMessageBox *deleteConfirmation() const { return m_confirmation; }
    QComboBox *engineBox() const { return m_engine; }
    QComboBox *modelBox() const { return m_modelBox; }
    QList<QComboBox *> fallbackBoxes() const { return m_fallbackBoxes; }
    QPushButton *addFallbackButton() const { return m_addFallback; }

Q_SIGNALS:
    // Cancel, a successful save or delete: the opener closes the sheet (more than once is harmless).
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void fitSheet();
    void addHeader(QVBoxLayout *column);
    QVBoxLayout *addForm(QVBoxLayout *column);
    void addProfileSection(QVBoxLayout *sections, QWidget *form);
    void addModelSection(QVBoxLayout *sections, QWidget *form);
    void addFallbacksSection(QVBoxLayout *sections, QWidget *form);
    void addBehaviourSection(QVBoxLayout *sections, QWidget *form);
    void addDeleteSection(QVBoxLayout *sections, QWidget *form, const QString &botName);
    void addFooter(QVBoxLayout *column);
    void wireDraft();
    QWidget *section(const QString &title, const QString &footer, QVBoxLayout **content);
    void refresh();
    void refreshModelRows();
    void refreshFallbacks();
    void confirmDelete();
    void edit(const std::function<void(TarselMacCore::BotSettingsDraft &)> &change);

    TarselMacCore::BotSettingsModel *m_model;
    FlowerView *m_flower;
    QLineEdit *m_name;
    QLineEdit *m_role;
    QPlainTextEdit *m_description;
    QList<QWidget *> m_swatches;
    QVBoxLayout *m_modelRows;
    QLabel *m_modelSummary;
    QComboBox *m_engine;
    QComboBox *m_modelBox;
    QVBoxLayout *m_fallbackRows;
    QList<QComboBox *> m_fallbackBoxes;
    QLabel *m_fallbackProblem;
    QPushButton *m_addFallback;
    QCheckBox *m_notifications;
    QCheckBox *m_speakReplies;
    QCheckBox *m_taskWorktrees;
    QCheckBox *m_pinned;
    QCheckBox *m_hidden;
    QPushButton *m_delete;
    QLabel *m_error;
    QLabel *m_problem;
    QPushButton *m_save;
    QPointer<QMessageBox> m_confirmation;
    bool m_refreshing = false;
};

} // namespace TarselMac
