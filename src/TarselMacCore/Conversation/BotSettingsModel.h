#pragma once

#include "TarselMacCore/TeammateSettings/BotSettingsDraft.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

namespace TarselMacCore {

class LiveSessionModel;

// One teammate's settings sheet: the settings as opened and as edited, the engines offered, and the state of
// a save or a delete. Nothing is sent until Save; a failure keeps the edits and shows its sentence until
// another failure replaces it. Saves and deletes are not tied to the sheet: one that ends after the sheet
// closed still reaches the session, and asks to close again (the opener takes that as nothing to do).
class BotSettingsModel : public QObject {
    Q_OBJECT
public:
    // An entry of a picker: what it shows and the selection it stands for (an engine entry has no model).
    struct Entry {
        QString label;
        ZuzodozizOrir::ModelSelection value;
        bool operator==(const Entry &) const = default;
    };

    // `preloadedChoices`: the engines to offer without asking the server.
    BotSettingsModel(LiveSessionModel *live, ZuzodozizOrir::Bot bot,
                     std::optional<QList<BotModelChoice>> preloadedChoices = std::nullopt,
                     QObject *parent = nullptr);

    const ZuzodozizOrir::Bot &bot() const { return m_bot; }
    // The name as opened, followed by " settings".
    QString title() const;
    const BotSettingsDraft &original() const { return m_original; }
    const BotSettingsDraft &draft() const { return m_draft; }
    // Every control writes the whole draft back.
    void setDraft(BotSettingsDraft draft);

    const QList<BotModelChoice> &choices() const { return m_choices; }
    const std::optional<QString> &modelsError() const { return m_modelsError; }
    bool isSaving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }

    bool hasChanges() const;
    std::optional<QString> problem() const { return m_draft.problem(); }
    bool canSave() const;

    // The read-only line shown while no engine is offered: the load's failure, else the model, else the
    // engine.
    QString modelSummary() const;
    // "Engine": every engine, unavailable ones marked, and the current engine last when it is not offered.
    QList<Entry> engineEntries() const;
    // Picks an engine; its default model replaces a model it does not offer.
    void chooseEngine(const QString &instanceId);
    // "Model": the chosen engine's models, and the current model last when it is not among them.
    QList<Entry> modelEntries() const;
    void chooseModel(const QString &model);
    // The entries of the fallback at `index`: every route, and its own value last when it is none of them.
    QList<Entry> fallbackEntries(int index) const;
    void setFallback(int index, const ZuzodozizOrir::ModelSelection &route);
    void removeFallback(int index);
    // "Add fallback" shows while fewer than the most fallbacks are set, enabled when any route exists.
    bool showsAddFallback() const;
    bool canAddFallback() const;
    // Appends the first route used by neither the model nor a fallback; nothing when all are used.
    void addFallback();

    // Asks the session for the engines (once, when the sheet first shows).
    void loadChoices();
    void save();
    void deleteBot();

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    static QCoro::Task<> loadIn(QPointer<BotSettingsModel> self, QPointer<LiveSessionModel> live);
    static QCoro::Task<> runIn(QPointer<BotSettingsModel> self, QPointer<LiveSessionModel> live, bool remove,
                               QString id, BotSettingsDraft original, BotSettingsDraft draft);
    const BotModelChoice *selectedChoice() const;

    QPointer<LiveSessionModel> m_live;
    ZuzodozizOrir::Bot m_bot;
    std::optional<QList<BotModelChoice>> m_preloaded;
    BotSettingsDraft m_original;
    BotSettingsDraft m_draft;
    QList<BotModelChoice> m_choices;
    std::optional<QString> m_modelsError;
    bool m_loadStarted = false;
    bool m_saving = false;
    std::optional<QString> m_error;
};

} // namespace TarselMacCore
