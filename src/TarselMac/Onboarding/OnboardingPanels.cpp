/*
 * Builds the four panels of controls that the welcome's steps show: the name, the models, the
 * permissions and the first agent. They share one pattern: user input goes into OnboardingModel,
 * its changed signal calls the panel's refresh, and refresh writes the model's state back into the
 * widgets. Lists of rows are rebuilt only when a text made from what they show differs from the
 * last one, so unrelated changes leave their buttons alone. The models and permissions panels also
 * start a model task when they appear. The model pointer is checked before use, since a panel may
 * outlive its model.
 */
#include "TarselMac/Onboarding/OnboardingPanels.h"

#include "Platform/DesktopPermissionProbe.h"
#include "Platform/PlatformWords.h"
#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/Onboarding/OnboardingElements.h"
#include "TarselMacCore/Onboarding/OnboardingModel.h"
#include "TarselMacCore/Voice/DictateAnywherePreferences.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace TarselMac {

using Platform::PlatformWords::local;
using TarselMacCore::DetectedCLIEngine;
using TarselMacCore::LocalModelServer;
using TarselMacCore::OnboardingModel;
using TarselMacCore::OnboardingPermissionStatus;

namespace {

// The accessible name is given apart from the text because several buttons may read just "Use" or
// "Allow"; the longer name tells them apart when spoken.
OnboardingButton *smallButton(const QString &text, const QString &accessibleName, QWidget *parent)
{
    auto *button = new OnboardingButton(text, false, parent);
    button->setAccessibleName(accessibleName);
    return button;
}

// Empties a layout together with its widgets. Taking an item out of a layout does not delete the
// widget it holds, which belongs to its parent widget, so widgets are disposed of separately;
// nested layouts are emptied first by recursion.
void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // A button may be in the middle of its own click: it goes once the click has returned.
        if (QWidget *widget = item->widget()) {
            // deleteLater leaves the widget alive until the event loop runs again; unhidden, it
            // would stay on screen among the rows that replace it.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = item->layout())
            clear(inner);
        // takeAt hands the item over to the caller. For a nested layout the item is the layout
        // itself, so this deletes it after its contents have gone.
        delete item;
    }
}

// A draft of spaces alone counts as empty, so "   " does not enable "Save key".
bool keyDraftEmpty(const QString &draft)
{
    return ZuzodozizOrir::UnicodeText::trimmed(draft).isEmpty();
}

// Runs one of the model's tasks started by a panel that appears; the model guards itself.
void startTask(QCoro::Task<void> task)
{
    Q_UNUSED(task);
}

} // namespace

// Name ----------------------------------------------------------------------------------------------------

OnboardingNamePanel::OnboardingNamePanel(OnboardingModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("onboarding-name"));
    m_field->setPlaceholderText(QStringLiteral("Your name"));
    m_field->setAccessibleName(QStringLiteral("Your name"));
    m_field->setMinimumHeight(m_field->sizeHint().height() + 6);
    m_field->setText(model->nameDraft());
    column->addWidget(m_field);
    m_error = onboardingCaption(QString(), true, this);
    m_error->setObjectName(QStringLiteral("onboarding-name-error"));
    column->addWidget(m_error);
    // textEdited fires for the user's typing but not for setText, so the text that refresh writes
    // does not come back here as a new draft.
    QObject::connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_model)
            m_model->setNameDraft(text);
    });
    // Return in the field asks the model to go on to the next step; if the model sets a name error
    // instead, it appears through refresh.
    QObject::connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_model)
            m_model->moveOn();
    });
    QObject::connect(model, &OnboardingModel::changed, this, &OnboardingNamePanel::refresh);
    refresh();
}

void OnboardingNamePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Done on show rather than in the constructor, so the field takes the keyboard each time the
    // panel appears.
    m_field->setFocus(Qt::OtherFocusReason);
}

void OnboardingNamePanel::refresh()
{
    if (!m_model)
        return;
    // Written only when it differs: setText moves the cursor to the end, which would disturb
    // someone typing in the middle of the name while the model echoes the same text back.
    if (m_field->text() != m_model->nameDraft())
        m_field->setText(m_model->nameDraft());
    m_error->setText(m_model->nameError().value_or(QString()));
    // Hidden without an error, so that the empty caption takes no room in the column.
    m_error->setVisible(m_model->nameError().has_value());
}

// Models --------------------------------------------------------------------------------------------------

OnboardingModelsPanel::OnboardingModelsPanel(OnboardingModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("onboarding-models"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(PageKit::sectionHeading(local(QStringLiteral("Found on this Mac")), this));

    // scanningRow and, further down, keyPart create members as well as returning their widgets.
    // Both must run before the connections and the first refresh, which use m_scanning,
    // m_keyField, m_saveKey and others without checking them.
    column->addWidget(scanningRow());
    m_found = new QWidget(this);
    m_found->setObjectName(QStringLiteral("onboarding-found"));
    auto *found = new QVBoxLayout(m_found);
    found->setContentsMargins(0, 0, 0, 0);
    found->setSpacing(14);
    column->addWidget(m_found);
    column->addWidget(keyPart());
    m_message = onboardingCaption(QString(), false, this);
    m_message->setObjectName(QStringLiteral("onboarding-model-message"));
    column->addWidget(m_message);

    QObject::connect(m_keyField, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_model)
            m_model->setKeyDraft(text);
    });
    QObject::connect(m_saveKey, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->saveKey();
    });
    // The signal covers later changes only, so the direct refresh below gives the panel its first
    // contents.
    QObject::connect(model, &OnboardingModel::changed, this, &OnboardingModelsPanel::refresh);
    refresh();
}

QWidget *OnboardingModelsPanel::scanningRow()
{
    m_scanning = new QWidget(this);
    auto *scanning = new QHBoxLayout(m_scanning);
    scanning->setContentsMargins(0, 0, 0, 0);
    scanning->setSpacing(8);
    auto *progress = new QProgressBar(m_scanning);
    // A range of 0 to 0 makes the bar a moving busy indicator, since the search has no known
    // length.
    progress->setRange(0, 0);
    progress->setFixedSize(60, 6);
    progress->setTextVisible(false);
    progress->setAccessibleName(QStringLiteral("Looking"));
    scanning->addWidget(progress);
    scanning->addWidget(
        onboardingCaption(QStringLiteral("Looking for Claude Code, Codex, Ollama and LM Studio\u2026"), false,
                          m_scanning),
        1);

    return m_scanning;
}

// "With a key": the provider picker, then the key's field and "Save key", or that it is saved.
QWidget *OnboardingModelsPanel::keyPart()
{
    m_keyPart = new QWidget(this);
    m_keyPart->setObjectName(QStringLiteral("onboarding-key-part"));
    auto *keyPart = new QVBoxLayout(m_keyPart);
    keyPart->setContentsMargins(0, 0, 0, 0);
    keyPart->setSpacing(14);
    keyPart->addWidget(PageKit::sectionHeading(QStringLiteral("With a key"), m_keyPart));
    // Left empty here: rebuildPicker fills its row with one segment for each provider.
    m_picker = new QWidget(m_keyPart);
    m_picker->setObjectName(QStringLiteral("onboarding-provider-picker"));
    m_picker->setAccessibleName(QStringLiteral("Provider"));
    AccessibleControls::markAsGroup(m_picker);
    auto *pickerRow = new QHBoxLayout(m_picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    // Left alignment keeps the picker at its own width; otherwise the column would stretch it
    // across the card.
    keyPart->addWidget(m_picker, 0, Qt::AlignLeft);
    // Created without text, because the provider is known only in refresh, which sets the label
    // and the accessible name. The badge and m_fieldRow exclude each other: refresh shows one of
    // them.
    m_saved = new DoneBadge(QString(), m_keyPart);
    m_saved->setObjectName(QStringLiteral("onboarding-key-saved"));
    keyPart->addWidget(m_saved);
    // Holds the field, the button and the caption together so that refresh can hide them with a
    // single call once a key is saved.
    m_fieldRow = new QWidget(m_keyPart);
    auto *fieldColumn = new QVBoxLayout(m_fieldRow);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(6);
    auto *fieldRow = new QHBoxLayout;
    m_keyField = new QLineEdit(m_fieldRow);
    m_keyField->setObjectName(QStringLiteral("onboarding-provider-key"));
    // Shows dots in place of the characters, so the key can't be read off the screen while it is
    // pasted.
    m_keyField->setEchoMode(QLineEdit::Password);
    fieldRow->addWidget(m_keyField, 1);
    m_saveKey = new OnboardingButton(QStringLiteral("Save key"), false, m_fieldRow);
    m_saveKey->setObjectName(QStringLiteral("onboarding-save-key"));
    fieldRow->addWidget(m_saveKey);
    fieldColumn->addLayout(fieldRow);
    fieldColumn->addWidget(onboardingCaption(
        QStringLiteral("The key goes to your account's server once and is never shown again."), false,
        m_fieldRow));
    keyPart->addWidget(m_fieldRow);

    return m_keyPart;
}

void OnboardingModelsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loads once per welcome, however often the card appears.
    if (m_model)
        startTask(m_model->loadModels());
}

// Brings the whole panel in line with the model. It runs on each changed signal, so it must be
// cheap to repeat and must not raise that signal itself; the two rebuild methods return early or
// keep their widgets when their lists are the same.
void OnboardingModelsPanel::refresh()
{
    if (!m_model)
        return;
    const OnboardingModel &model = *m_model;
    // The scanning row and the found list take turns: localChecked shows one and hides the other.
    m_scanning->setVisible(!model.localChecked());
    rebuildFound();
    m_found->setVisible(model.localChecked());

    // With no providers to offer, the whole key part goes away, heading included.
    m_keyPart->setVisible(!model.providerKeys().isEmpty());
    rebuildPicker();
    // Empty when no provider is selected; the uses below then fall back to general words such as
    // "API key".
    const std::optional<TarselMacCore::NativeModelProviderKey> key = model.selectedKey();
    // Either sign is enough: the key's own configured flag, or a setup listed under the same
    // label. A key labelled "OpenAI" that is not configured but is listed in modelSetups still
    // reads "OpenAI key saved".
    const bool saved = key && (key->configured || model.modelSetups().contains(key->label));
    m_saved->setVisible(saved);
    // The badge's inner label is found by object name, so DoneBadge must go on giving its label
    // exactly this name.
    if (saved)
        m_saved->findChild<QLabel *>(QStringLiteral("onboarding-done-text"))
            ->setText(key->label + QStringLiteral(" key saved"));
    m_saved->setAccessibleName(saved ? key->label + QStringLiteral(" key saved") : QString());
    m_fieldRow->setVisible(!saved);
    m_keyField->setPlaceholderText(key && !key->placeholder.isEmpty() ? key->placeholder
                                                                      : QStringLiteral("API key"));
    // "OpenAI API key", and "OpenAI-format API key" for a label that already ends in "API".
    const QString provider = key ? key->label : QStringLiteral("Provider");
    m_keyField->setAccessibleName(provider + (provider.endsWith(QStringLiteral("API"))
                                                  ? QStringLiteral(" key")
                                                  : QStringLiteral(" API key")));
    // Lets a draft that the model changes by itself reach the field, without moving the cursor
    // during ordinary typing.
    if (m_keyField->text() != model.keyDraft())
        m_keyField->setText(model.keyDraft());
    // Needs both an idle model and a draft with more than spaces, so a second click can't start
    // another save while the model reports itself busy.
    m_saveKey->setEnabled(!model.busy() && !keyDraftEmpty(model.keyDraft()));

    m_message->setVisible(model.modelMessage().has_value());
    m_message->setText(model.modelMessage().value_or(QString()));
    // Set on each refresh because one label serves for both errors and ordinary messages, and the
    // kind can change between two of them.
    ViewInk::setInk(m_message, (model.modelMessageIsError() ? TarselAppearance::errorInk()
                                                            : TarselAppearance::secondaryInk())
                                   .resolve(this));
}

// Makes one row for each engine, then either a caption, a "Look again" row or one row for each
// local server, and last the names of keys found in the shell. Called by refresh, which has
// already checked m_model.
void OnboardingModelsPanel::rebuildFound()
{
    const OnboardingModel &model = *m_model;
    // The rows are made again only when what they show changed.
    QStringList shape{QString::number(model.localChecked()), QString::number(model.busy()),
                      QString::number(model.services().canOfferLocalModels)};
    // Whatever a row shows or depends on must be part of this list, or a change to it would not
    // rebuild the rows. The first three entries are flags, so a finished, idle check that can
    // offer local models begins "1", "0", "1"; an engine then adds its id, version, sign-in flag
    // and ready flag.
    for (const DetectedCLIEngine &engine : model.detectedEngines())
        shape << engine.id() << engine.version.value_or(QString()) << QString::number(engine.appearsSignedIn)
              << QString::number(model.readyEngines().contains(engine.id()));
    // The setup flag is looked up by provider name, the same key the rows use below to choose
    // between "Added" and "Use".
    for (const LocalModelServer &server : model.localServers())
        shape << server.baseURL << server.models.join(u',')
              << QString::number(model.modelSetups().contains(LocalModelServer::providerName(server.kind)));
    shape << model.detectedKeyNames();
    const QString joined = shape.join(u'\n');
    // Leaving the rows alone also keeps the keyboard focus on a button while unrelated parts of
    // the model change, such as the key draft.
    if (joined == m_foundShape)
        return;
    m_foundShape = joined;
    auto *column = static_cast<QVBoxLayout *>(m_found->layout());
    clear(column);
    // Before the check is done the list stays empty. Its flag is part of the shape, so the end of
    // the check leads to a rebuild.
    if (!model.localChecked())
        return;
    const bool busy = model.busy();
    const bool canOffer = model.services().canOfferLocalModels;
    for (const DetectedCLIEngine &engine : model.detectedEngines()) {
        const QString name = DetectedCLIEngine::displayName(engine.kind);
        const QString signIn =
            engine.appearsSignedIn ? QStringLiteral("signed in") : QStringLiteral("not signed in yet");
        // Version "1.2" with a sign-in gives "1.2 · signed in"; without a version the text is the
        // sign-in state alone.
        const QString detail =
            engine.version ? *engine.version + QStringLiteral(" \u00b7 ") + signIn : signIn;
        // Stays null when the engine is not ready and can't be offered either: the row then tells
        // what was found but has no control.
        QWidget *trailing = nullptr;
        if (model.readyEngines().contains(engine.id())) {
            trailing = new DoneBadge(QStringLiteral("Ready"));
        } else if (canOffer) {
            auto *use = smallButton(QStringLiteral("Use"), QStringLiteral("Use ") + name, nullptr);
            use->setObjectName(QStringLiteral("onboarding-use-") + engine.id());
            use->setEnabled(!busy);
            // The lambda holds its own copies of the guarded pointer and the engine. The loop's
            // reference would not last until the click, and the model may replace its list before
            // then. The click can also change the model and so clear this very button, which is
            // why clear defers the deletion.
            QObject::connect(use, &QPushButton::clicked, this, [model = m_model, engine] {
                if (model)
                    model->useEngine(engine);
            });
            trailing = use;
        }
        column->addWidget(new OnboardingRow(QStringLiteral("terminal"), name, detail, trailing, m_found));
    }
    // Three cases in this order: local models can't be offered, so a caption says when they work;
    // they can but no server was found, so the user may look again; or servers were found and get
    // a row each.
    if (!canOffer) {
        column->addWidget(onboardingCaption(
            local(QStringLiteral(
                "Engines and local models on this Mac work when your Tarsel server runs on this Mac.")),
            false, m_found));
    } else if (model.localServers().isEmpty()) {
        auto *again = smallButton(QStringLiteral("Look again"), QStringLiteral("Look again"), nullptr);
        again->setObjectName(QStringLiteral("onboarding-look-again"));
        // Disabled while the model is busy; busy is part of the shape, so the row is rebuilt
        // enabled when the work ends.
        again->setEnabled(!busy);
        QObject::connect(again, &QPushButton::clicked, this, [model = m_model] {
            if (model)
                startTask(model->lookForLocalModels());
        });
        column->addWidget(new OnboardingRow(
            QStringLiteral("cpu"), QStringLiteral("No local model server found"),
            QStringLiteral("Start Ollama, LM Studio or Osaurus, then look again."), again, m_found));
    } else {
        for (const LocalModelServer &server : model.localServers()) {
            const QString name = LocalModelServer::providerName(server.kind);
            const int count = int(server.models.size());
            // Counts all models but names at most two: with a, b and c the text is "3 models
            // ready: a, b", and with a alone "1 model ready: a".
            const QString detail = count > 0 ? QStringLiteral("%1 model%2 ready: %3")
                                                   .arg(count)
                                                   .arg(count == 1 ? QString() : QStringLiteral("s"))
                                                   .arg(server.models.mid(0, 2).join(QStringLiteral(", ")))
                                             : QStringLiteral("Running, but no model is loaded yet.");
            QWidget *trailing = nullptr;
            // Matched by the name of the server's kind, not by its address, so two servers of one
            // kind both read "Added" once that name is set up.
            if (model.modelSetups().contains(name)) {
                trailing = new DoneBadge(QStringLiteral("Added"));
            } else {
                auto *use = smallButton(QStringLiteral("Use"), QStringLiteral("Use"), nullptr);
                use->setObjectName(QStringLiteral("onboarding-add-") +
                                   LocalModelServer::rawValue(server.kind));
                // A server without a loaded model keeps its button, but disabled, as there is
                // nothing to add yet.
                use->setEnabled(!busy && count > 0);
                QObject::connect(use, &QPushButton::clicked, this, [model = m_model, server] {
                    if (model)
                        model->addLocal(server);
                });
                trailing = use;
            }
            column->addWidget(new OnboardingRow(QStringLiteral("cpu"), name, detail, trailing, m_found));
        }
    }
    // Only the names of the variables are shown here, never a value.
    if (!model.detectedKeyNames().isEmpty()) {
        QLabel *keys = onboardingCaption(
            QStringLiteral("Keys set in your shell: ") + model.detectedKeyNames().join(QStringLiteral(", ")) +
                QStringLiteral(". Tarsel never reads them; paste one below to use it."),
            false, m_found);
        keys->setObjectName(QStringLiteral("onboarding-shell-keys"));
        column->addWidget(keys);
    }
}

// Works in two parts: the segments are made again only when the ids or labels of the providers
// change, while the checked segment is matched to the model on each call.
void OnboardingModelsPanel::rebuildPicker()
{
    const OnboardingModel &model = *m_model;
    QStringList shape;
    for (const auto &key : model.providerKeys())
        shape << key.id << key.label;
    const QString joined = shape.join(u'\n');
    // The second test matters when there are no providers: the joined text is then empty and can
    // equal the initial m_pickerShape, yet the loop at the end needs a group to exist.
    if (joined != m_pickerShape || !m_pickerGroup) {
        m_pickerShape = joined;
        clear(m_picker->layout());
        // A button group does not own its buttons, so clear disposes of the segments and this
        // removes the group alone. The new group holds just the new segments, even while the old
        // ones still wait for deletion.
        delete m_pickerGroup;
        m_pickerGroup = new QButtonGroup(this);
        m_pickerGroup->setExclusive(true);
        for (const auto &key : model.providerKeys()) {
            auto *segment = new QPushButton(key.label, m_picker);
            // This name is also how the loop below recognises the selected provider, so the prefix
            // and the id must be the same in both places.
            segment->setObjectName(QStringLiteral("onboarding-provider-") + key.id);
            segment->setCheckable(true);
            segment->setAccessibleName(key.label);
            m_pickerGroup->addButton(segment);
            m_picker->layout()->addWidget(segment);
            // Captures the id by value, since `key` refers into the list only for the length of
            // the loop.
            QObject::connect(segment, &QPushButton::clicked, this, [this, id = key.id] {
                if (m_model)
                    m_model->setSelectedProvider(id);
            });
        }
    }
    // setChecked does not emit clicked, so this does not select a provider again. An exclusive
    // group refuses to uncheck its checked button directly: going from A to B, the call on A has
    // no effect and A is released when B is checked.
    for (QAbstractButton *segment : m_pickerGroup->buttons())
        segment->setChecked(segment->objectName() ==
                            QStringLiteral("onboarding-provider-") + model.selectedProvider());
}

// Permissions ---------------------------------------------------------------------------------------------

OnboardingPermissionsPanel::OnboardingPermissionsPanel(OnboardingModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("onboarding-permissions"));
    // The rows sit directly in the panel's own layout, which refresh empties and fills again.
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(12);
    QObject::connect(model, &OnboardingModel::changed, this, &OnboardingPermissionsPanel::refresh);
    refresh();
}

// Asks for the current grants each time the panel appears, since they can change in the system's
// settings while it is out of sight.
void OnboardingPermissionsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_model)
        startTask(m_model->refreshPermissions());
}

void OnboardingPermissionsPanel::refresh()
{
    if (!m_model)
        return;
    const OnboardingModel &model = *m_model;
    const std::optional<Platform::DesktopPermissions> &desktop = model.desktop();
    // The second value tells a missing desktop record from one where nothing is granted: the text
    // ends in "0 0 0" for the first and "1 0 0" for the second. Accessibility alone gives "1 1 0".
    const QString shape = QStringLiteral("%1 %2 %3 %4")
                              .arg(int(model.notifications()))
                              .arg(desktop.has_value())
                              .arg(desktop && desktop->accessibility)
                              .arg(desktop && desktop->screenRecording);
    if (shape == m_shape)
        return;
    m_shape = shape;
    clear(m_rows);

    // The state of one permission, or what asks for it.
    const auto control = [this](const QString &label, bool granted, bool unavailable, bool denied,
                                std::function<void()> ask) -> QWidget * {
        // The order decides when several flags are set: granted wins over unavailable, and that
        // over denied. With none of them set, the user gets the button that asks.
        if (granted)
            return new DoneBadge(QStringLiteral("On"));
        if (unavailable) {
            QLabel *caption = onboardingCaption(QStringLiteral("Not available here"), false, this);
            caption->setWordWrap(false);
            return caption;
        }
        // The button opens the notifications page whatever the label says. That fits because only
        // the Notifications row passes a real `denied`; another row that did so would need its own
        // page.
        if (denied) {
            auto *open = smallButton(QStringLiteral("Open Settings"),
                                     QStringLiteral("Open Settings for ") + label, nullptr);
            QObject::connect(open, &QPushButton::clicked, this, [] {
                Platform::DesktopPermissionProbe::openSettings(
                    Platform::DesktopPermissionPage::notifications);
            });
            return open;
        }
        auto *allow = smallButton(QStringLiteral("Allow"), QStringLiteral("Allow ") + label, nullptr);
        // "Screen Recording" becomes "onboarding-allow-screen-recording".
        allow->setObjectName(QStringLiteral("onboarding-allow-") + label.toLower().replace(u' ', u'-'));
        QObject::connect(allow, &QPushButton::clicked, this, std::move(ask));
        return allow;
    };
    // The buttons' handlers copy this guarded pointer, so a click after the model has gone does
    // nothing.
    const QPointer<OnboardingModel> target = m_model;
    const OnboardingPermissionStatus notifications = model.notifications();
    m_rows->addWidget(new OnboardingRow(
        QStringLiteral("bell.badge"), QStringLiteral("Notifications"),
        QStringLiteral("So you hear when an agent finishes or needs your approval."),
        control(QStringLiteral("Notifications"), notifications == OnboardingPermissionStatus::granted,
                notifications == OnboardingPermissionStatus::unavailable,
                notifications == OnboardingPermissionStatus::denied,
                [target] {
                    if (target)
                        target->askNotifications();
                }),
        this));
    // The rows below read their grants from `desktop`, so they are made only when it holds a
    // value.
    if (!desktop)
        return;
    // The shortcut the Dictation tab starts with, as the hot-key layer registers it on this desktop.
    const QString dictation = TarselMacCore::DictateAnywherePreferences::defaultShortcut().displayText();
    // local is applied to the sentence before the shortcut is put in, so the shortcut's own text
    // does not pass through it. With unavailable and denied both false, the control is either "On"
    // or "Allow".
    m_rows->addWidget(new OnboardingRow(
        QStringLiteral("accessibility"), QStringLiteral("Accessibility"),
        local(QStringLiteral(
                  "Lets an agent click and type in apps when you ask it to use this Mac, and lets you "
                  "dictate into any app with %1 once you turn that on in Settings \u2192 Dictation."))
            .arg(dictation),
        control(QStringLiteral("Accessibility"), desktop->accessibility, false, false,
                [target] {
                    if (target)
                        target->askAccessibility();
                }),
        this));
    m_rows->addWidget(
        new OnboardingRow(QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("Screen Recording"),
                          QStringLiteral("Lets an agent see the screen it is working on."),
                          control(QStringLiteral("Screen Recording"), desktop->screenRecording, false, false,
                                  [target] {
                                      if (target)
                                          target->askScreenRecording();
                                  }),
                          this));
    // This desktop keeps no per-program grants and asks nothing ahead of time.
    m_rows->addWidget(
        onboardingCaption(QStringLiteral("Your desktop asks nothing ahead of time. Computer use stays "
                                         "off until you turn it on in Settings \u2192 Computers."),
                          false, this));
}

// First agent ---------------------------------------------------------------------------------------------

OnboardingFirstAgentPanel::OnboardingFirstAgentPanel(OnboardingModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("onboarding-first-agent"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Groups the field, the button and the caption so that one hide call can replace them all when
    // the agent exists.
    m_entry = new QWidget(this);
    auto *entry = new QVBoxLayout(m_entry);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_name = new QLineEdit(m_entry);
    m_name->setObjectName(QStringLiteral("onboarding-agent-name"));
    m_name->setPlaceholderText(QStringLiteral("Name (optional)"));
    m_name->setAccessibleName(QStringLiteral("Agent name (optional)"));
    row->addWidget(m_name, 1);
    m_create = new OnboardingButton(QStringLiteral("Create agent"), false, m_entry);
    m_create->setObjectName(QStringLiteral("onboarding-agent-create"));
    row->addWidget(m_create);
    entry->addLayout(row);
    entry->addWidget(
        onboardingCaption(QStringLiteral("Leave the name empty and the server picks one."), false, m_entry));
    column->addWidget(m_entry);
    m_error = onboardingCaption(QString(), true, this);
    m_error->setObjectName(QStringLiteral("onboarding-agent-error"));
    column->addWidget(m_error);

    QObject::connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_model)
            m_model->setAgentNameDraft(text);
    });
    // Shared by Return in the field and a click on the button, so both ways start the creation
    // from the same draft.
    const auto create = [this] {
        if (m_model)
            m_model->createAgent();
    };
    QObject::connect(m_name, &QLineEdit::returnPressed, this, create);
    QObject::connect(m_create, &QPushButton::clicked, this, create);
    QObject::connect(model, &OnboardingModel::changed, this, &OnboardingFirstAgentPanel::refresh);
    refresh();
}

void OnboardingFirstAgentPanel::refresh()
{
    if (!m_model)
        return;
    const OnboardingModel &model = *m_model;
    // Compared first for the same reason as in the name panel: rewriting equal text would move the
    // cursor.
    if (m_name->text() != model.agentNameDraft())
        m_name->setText(model.agentNameDraft());
    const QString label = model.busy() ? QStringLiteral("Creating\u2026") : QStringLiteral("Create agent");
    m_create->setText(label);
    // Follows the visible text, so the change to "Creating…" is also available to a screen reader.
    m_create->setAccessibleName(label);
    m_create->setEnabled(!model.busy());
    m_error->setVisible(model.agentError().has_value());
    m_error->setText(model.agentError().value_or(QString()));
    // m_created makes this happen once, however often the model changes afterwards. The
    // constructor's refresh passes here too, so a panel made after the agent was created opens
    // with the agent shown instead of the field.
    if (model.createdAgent() && !m_created) {
        // The agent stays for good: the field gives way to it.
        m_entry->hide();
        // A reference into the model, used only within this block; nothing built here keeps it.
        const TarselMacCore::AgentCreation &created = *model.createdAgent();
        m_created = new QWidget(this);
        m_created->setObjectName(QStringLiteral("onboarding-agent-created"));
        auto *column = new QVBoxLayout(m_created);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *flower = new FlowerView(created.bot.color, false, -4, m_created);
        flower->setFixedSize(32, 32);
        // Left without a name because the badge beside it already says which agent is ready.
        flower->setAccessibleName(QString());
        row->addWidget(flower);
        row->addWidget(new DoneBadge(created.bot.name + QStringLiteral(" is ready"), m_created));
        row->addStretch(1);
        column->addLayout(row);
        // The creation may succeed and still carry a warning about the name; it appears as an
        // ordinary caption under the agent, not in the error colour.
        if (created.nameWarning) {
            QLabel *warning = onboardingCaption(*created.nameWarning, false, m_created);
            warning->setObjectName(QStringLiteral("onboarding-agent-warning"));
            column->addWidget(warning);
        }
        // Position 0 puts the agent where the hidden entry was, above the error caption.
        static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_created);
    }
}

} // namespace TarselMac

#include "moc_OnboardingPanels.cpp"
