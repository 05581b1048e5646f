/*
 * Holds the editable settings of one bot and carries out their saving or the bot's deletion. Edits
 * go through setDraft, which replaces the draft as a whole and signals a change, and the untouched
 * original beside it decides whether there is anything to save. The engine, model and fallback
 * lists combine the loaded choices with the draft's own values. Loading, saving and deleting run
 * as coroutines that guard both this object and the live session, since either may be destroyed
 * while they wait.
 */
#include "TarselMacCore/Conversation/BotSettingsModel.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

using ZuzodozizOrir::ModelSelection;

namespace {

QString fallbackLabel(const ModelSelection &selection)
{
    return selection.model.isEmpty() ? selection.instanceId
                                     : selection.instanceId + QStringLiteral(" \u00B7 ") + selection.model;
}

} // namespace

// The original is read from m_bot because the parameter has been moved from by then, which relies
// on m_bot being declared before m_original and m_original before m_draft. Original and draft
// start equal, so a new model has nothing to save.
BotSettingsModel::BotSettingsModel(LiveSessionModel *live, ZuzodozizOrir::Bot bot,
                                   std::optional<QList<BotModelChoice>> preloadedChoices, QObject *parent)
    : QObject(parent)
    , m_live(live)
    , m_bot(std::move(bot))
    , m_preloaded(std::move(preloadedChoices))
    , m_original(BotSettingsDraft::fromBot(m_bot))
    , m_draft(m_original)
{
}

QString BotSettingsModel::title() const
{
    return m_bot.name + QStringLiteral(" settings");
}

void BotSettingsModel::setDraft(BotSettingsDraft draft)
{
    // An equal draft emits nothing, so a view that writes back the value it was just given causes
    // no further round of updates.
    if (draft == m_draft)
        return;
    m_draft = std::move(draft);
    Q_EMIT changed();
}

bool BotSettingsModel::hasChanges() const
{
    return !m_draft.changes(m_original).empty();
}

bool BotSettingsModel::canSave() const
{
    return hasChanges() && !problem() && !m_saving;
}

// Null until the choices are loaded, or when the draft's engine is not among them. The pointer
// leads into m_choices and must not be kept across a reload of that list.
const BotModelChoice *BotSettingsModel::selectedChoice() const
{
    for (const BotModelChoice &choice : m_choices) {
        if (choice.instanceId == m_draft.instanceId)
            return &choice;
    }
    return nullptr;
}

QString BotSettingsModel::modelSummary() const
{
    if (m_modelsError)
        return *m_modelsError;
    return m_draft.model.isEmpty() ? m_draft.instanceId : m_draft.model;
}

QList<BotSettingsModel::Entry> BotSettingsModel::engineEntries() const
{
    QList<Entry> entries;
    for (const BotModelChoice &choice : m_choices)
        entries.append({choice.available ? choice.name : choice.name + QStringLiteral(" (unavailable)"),
                        {choice.instanceId, QString()}});
    // Keeps the current engine in the list even when it is not offered. Before loading it is the
    // sole entry, labelled with its bare id.
    if (!selectedChoice())
        entries.append({m_draft.instanceId, {m_draft.instanceId, QString()}});
    return entries;
}

// Keeps the model if the new engine offers it too, otherwise takes that engine's default. Going
// from an engine with model "m1" to one that offers only "m2" and defaults to it gives "m2". An id
// that is not in the choices changes the engine and leaves the model alone.
void BotSettingsModel::chooseEngine(const QString &instanceId)
{
    BotSettingsDraft draft = m_draft;
    draft.instanceId = instanceId;
    for (const BotModelChoice &choice : m_choices) {
        if (choice.instanceId != instanceId)
            continue;
        const bool offers = std::any_of(choice.models.cbegin(), choice.models.cend(),
                                        [&](const auto &option) { return option.id == draft.model; });
        if (!offers)
            draft.model = choice.defaultModel;
        break;
    }
    setDraft(std::move(draft));
}

QList<BotSettingsModel::Entry> BotSettingsModel::modelEntries() const
{
    QList<Entry> entries;
    bool offered = false;
    if (const BotModelChoice *choice = selectedChoice()) {
        for (const auto &option : choice->models) {
            entries.append({option.label, {m_draft.instanceId, option.id}});
            offered = offered || option.id == m_draft.model;
        }
    }
    // The current model gets its own entry when the engine does not list it, so the selection
    // always has a matching row. An empty model appears as "Engine default".
    if (!offered)
        entries.append({m_draft.model.isEmpty() ? QStringLiteral("Engine default") : m_draft.model,
                        {m_draft.instanceId, m_draft.model}});
    return entries;
}

void BotSettingsModel::chooseModel(const QString &model)
{
    BotSettingsDraft draft = m_draft;
    draft.model = model;
    setDraft(std::move(draft));
}

QList<BotSettingsModel::Entry> BotSettingsModel::fallbackEntries(int index) const
{
    // An index outside the list yields an empty selection instead of failing, and that selection
    // is then added as an entry of its own if no route equals it.
    const ModelSelection current =
        index >= 0 && index < m_draft.fallbacks.size() ? m_draft.fallbacks.at(index) : ModelSelection{};
    QList<Entry> entries;
    bool offered = false;
    for (const BotModelChoice::Route &route : BotModelChoice::routes(m_choices)) {
        entries.append({route.label, route.route});
        offered = offered || route.route == current;
    }
    if (!offered)
        entries.append({fallbackLabel(current), current});
    return entries;
}

void BotSettingsModel::setFallback(int index, const ModelSelection &route)
{
    // An index past the end, such as one from a row that has already been removed, is ignored.
    if (index < 0 || index >= m_draft.fallbacks.size())
        return;
    BotSettingsDraft draft = m_draft;
    draft.fallbacks[index] = route;
    setDraft(std::move(draft));
}

void BotSettingsModel::removeFallback(int index)
{
    if (index < 0 || index >= m_draft.fallbacks.size())
        return;
    BotSettingsDraft draft = m_draft;
    draft.fallbacks.removeAt(index);
    setDraft(std::move(draft));
}

bool BotSettingsModel::showsAddFallback() const
{
    return m_draft.fallbacks.size() < BotSettingsRules::fallbacksMax;
}

bool BotSettingsModel::canAddFallback() const
{
    return showsAddFallback() && !BotModelChoice::routes(m_choices).isEmpty();
}

void BotSettingsModel::addFallback()
{
    if (!canAddFallback())
        return;
    // The main selection counts as used too, so a new fallback never repeats it. With main A,
    // fallback B and routes A, B, C, the call appends C. When every route is taken nothing
    // changes, even though canAddFallback() is true.
    QList<ModelSelection> used = m_draft.fallbacks;
    used.append({m_draft.instanceId, m_draft.model});
    for (const BotModelChoice::Route &route : BotModelChoice::routes(m_choices)) {
        if (used.contains(route.route))
            continue;
        BotSettingsDraft draft = m_draft;
        draft.fallbacks.append(route.route);
        setDraft(std::move(draft));
        return;
    }
}

void BotSettingsModel::loadChoices()
{
    if (m_loadStarted)
        return;
    // Set before the work starts and not reset on failure, so further calls do nothing, even after
    // an error.
    m_loadStarted = true;
    if (m_preloaded) {
        m_choices = *m_preloaded;
        Q_EMIT changed();
        return;
    }
    loadIn(QPointer(this), m_live);
}

// Works through the guarded pointers and not through this, because the model may be gone when the
// wait ends. A missing session and any exception end the same way, with choices unset and the
// error text shown in place of the model name.
QCoro::Task<> BotSettingsModel::loadIn(QPointer<BotSettingsModel> self, QPointer<LiveSessionModel> live)
{
    std::optional<QList<BotModelChoice>> choices;
    if (live) {
        try {
            auto loading = live->modelChoices();
            choices = co_await std::move(loading);
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    if (choices)
        self->m_choices = *choices;
    else
        self->m_modelsError = QStringLiteral("Models unavailable");
    Q_EMIT self->changed();
}

void BotSettingsModel::save()
{
    if (!canSave())
        return;
    // Must be set before the coroutine starts, since it runs at once up to its first wait. Until
    // it is cleared, canSave() is false and deleteBot() returns early, so the two requests cannot
    // overlap.
    m_saving = true;
    Q_EMIT changed();
    runIn(QPointer(this), m_live, false, m_bot.id, m_original, m_draft);
}

// Unlike save(), this needs neither changes nor a valid draft; only a request already under way
// blocks it.
void BotSettingsModel::deleteBot()
{
    if (m_saving)
        return;
    m_saving = true;
    Q_EMIT changed();
    runIn(QPointer(this), m_live, true, m_bot.id, m_original, m_draft);
}

// Id, original and draft are taken by value, so they live in the coroutine even if the model is
// destroyed, and edits made during the wait are not part of the request.
QCoro::Task<> BotSettingsModel::runIn(QPointer<BotSettingsModel> self, QPointer<LiveSessionModel> live,
                                      bool remove, QString id, BotSettingsDraft original,
                                      BotSettingsDraft draft)
{
    std::optional<QString> failure;
    if (!live) {
        failure = RoomManagementError::unavailable().description();
    } else {
        try {
            if (remove) {
                auto deleting = live->deleteBot(id);
                co_await std::move(deleting);
            } else {
                auto saving = live->updateBot(id, original, draft);
                co_await std::move(saving);
            }
        } catch (...) {
            // The current exception exists only inside the handler, so it is turned into text here
            // and reported after the check on self.
            failure = RoomManagementError::sentence(std::current_exception());
        }
    }
    if (!self)
        co_return;
    // A failure keeps the draft and ends the busy state, so the user can try again without
    // retyping.
    if (failure) {
        self->m_error = failure;
        self->m_saving = false;
        Q_EMIT self->changed();
        co_return;
    }
    Q_EMIT self->closeRequested();
    // A receiver of closeRequested may delete the model, so the pointer is checked a second time
    // before its members are touched. The busy flag is still set during that signal, which keeps a
    // second save from starting.
    if (!self)
        co_return;
    self->m_saving = false;
    Q_EMIT self->changed();
}

} // namespace TarselMacCore

#include "moc_BotSettingsModel.cpp"
