/*
 * Draws the model providers settings from a section object that holds the state, drafts and
 * pending operations. Typing and clicks are passed to the section, and its `changed` signal runs
 * render, which writes that state back into the widgets. Rows for keys, custom providers and local
 * servers are kept in maps, built on first sight, updated in place and dropped once unlisted.
 * Removal takes two steps: a row requests it, render then opens a dialog, and the answer either
 * carries it out or cancels it.
 */
#include "TarselMac/Settings/ModelProvidersSectionView.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::LocalModelServer;
using TarselMacCore::NativeCustomModelProvider;
using TarselMacCore::NativeModelProviderKey;
using TarselMacCore::NativeModelProvidersSection;
using State = NativeModelProvidersSection::LoadState;

namespace {

// Makes a wrapping label at 90 percent of the normal size, so 13 points become 11.7. Without a
// colour it takes the palette's placeholder colour and follows the theme; a given colour is fixed
// by a style sheet.
QLabel *smallLabel(const QString &text, QWidget *parent, const char *colour = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    if (colour)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    else
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A masked key field: Return does nothing, and nothing in it can be copied out.
QLineEdit *keyField(const QString &accessibleName, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    // Besides masking the text, this mode stops copy and cut, which Qt's line edit allows only in
    // normal echo mode.
    field->setEchoMode(QLineEdit::Password);
    field->setAccessibleName(accessibleName);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    return field;
}

// Adds the "s" for any count but one: "0 models", "1 model", "3 models".
QString modelCount(qsizetype count)
{
    return QStringLiteral("%1 model%2").arg(count).arg(count == 1 ? "" : "s");
}

} // namespace

ModelProvidersSectionView::ModelProvidersSectionView(NativeModelProvidersSection *section, QWidget *parent)
    : QWidget(parent)
    , m_section(section)
{
    setObjectName(QStringLiteral("native-model-providers"));
    auto *layout = new QVBoxLayout(this);
    auto *header = new QLabel(QStringLiteral("Model providers"), this);
    QFont headerFont = header->font();
    headerFont.setBold(true);
    header->setFont(headerFont);
    layout->addWidget(header);

    m_status = smallLabel(QString(), this);
    m_status->setObjectName(QStringLiteral("native-model-providers-status"));
    layout->addWidget(m_status);
    m_loading = new QProgressBar(this);
    // A range from 0 to 0 makes a busy indicator, as the loading has no measurable progress.
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setMaximumWidth(200);
    m_loading->setAccessibleName(QStringLiteral("Loading model providers…"));
    layout->addWidget(m_loading);
    m_tryAgain =
        PageKit::nonDefaultButton(QStringLiteral("Try again"), {}, this, QStringLiteral("Try again"));
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { m_section->reload(); });
    layout->addWidget(m_tryAgain, 0, Qt::AlignLeft);

    layout->addWidget(readyPart());

    m_message = smallLabel(QString(), this);
    m_message->setObjectName(QStringLiteral("native-model-providers-message"));
    m_message->setAccessibleDescription(QStringLiteral("Model providers")); // read as its sentence
    layout->addWidget(m_message);
    layout->addStretch();

    connect(m_section, &NativeModelProvidersSection::changed, this, &ModelProvidersSectionView::render);
    // The first drawing is done by hand, as the signal reports later changes. It has to come last
    // because render writes to the widgets created above, including those from readyPart.
    render();
}

// What shows once the providers are read: a note, a row per provider, and the custom provider form.
QWidget *ModelProvidersSectionView::readyPart()
{
    m_ready = new QWidget(this);
    auto *ready = new QVBoxLayout(m_ready);
    ready->setContentsMargins(0, 0, 0, 0);
    m_note = smallLabel(QString(), m_ready);
    ready->addWidget(m_note);
    // The rows get a container of their own, so indexes in `m_rows` start at 0 with the first row
    // and do not count the note above it.
    auto *rows = new QWidget(m_ready);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    ready->addWidget(rows);

    addCustomForm(ready);
    return m_ready;
}

// The custom provider form: a disclosure button over its fields.
void ModelProvidersSectionView::addCustomForm(QVBoxLayout *ready)
{
    m_formToggle = new QToolButton(m_ready);
    m_formToggle->setObjectName(QStringLiteral("native-add-custom-provider"));
    m_formToggle->setText(QStringLiteral("Add an OpenAI-compatible provider"));
    m_formToggle->setAccessibleName(QStringLiteral("Add an OpenAI-compatible provider"));
    m_formToggle->setCheckable(true);
    m_formToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_formToggle->setAutoRaise(true);
    // The click records the wish in the section and nothing more; render shows or hides the form
    // and turns the arrow.
    connect(m_formToggle, &QToolButton::toggled, this,
            [this](bool on) { m_section->setShowsCustomForm(on); });
    ready->addWidget(m_formToggle);
    m_form = new QWidget(m_ready);
    m_form->setObjectName(QStringLiteral("native-custom-provider-form"));
    m_form->setAccessibleName(QStringLiteral("Add an OpenAI-compatible provider"));
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    const auto field = [this, form](const QString &name, const QString &prompt) {
        auto *edit = new QLineEdit(m_form);
        edit->setPlaceholderText(prompt);
        edit->setAccessibleName(name);
        form->addWidget(new QLabel(name, m_form));
        form->addWidget(edit);
        return edit;
    };
    m_name = field(QStringLiteral("Name"), QStringLiteral("My gateway"));
    m_baseURL = field(QStringLiteral("Base URL"), QStringLiteral("https://api.example.com/v1"));
    m_models = field(QStringLiteral("Models"), QStringLiteral("model-a, model-b"));
    form->addWidget(new QLabel(QStringLiteral("API key (optional)"), m_form));
    m_key = keyField(QStringLiteral("API key (optional)"), m_form);
    form->addWidget(m_key);
    auto *formButtons = new QHBoxLayout;
    m_find =
        PageKit::nonDefaultButton(QStringLiteral("Find models"), {}, m_form, QStringLiteral("Find models"));
    m_add =
        PageKit::nonDefaultButton(QStringLiteral("Add provider"), {}, m_form, QStringLiteral("Add provider"));
    formButtons->addWidget(m_find);
    formButtons->addStretch();
    formButtons->addWidget(m_add);
    form->addLayout(formButtons);
    ready->addWidget(m_form);
    // textEdited is emitted for the user's edits but not for setText. When render writes the
    // section's text into a field, nothing is sent back, so the two cannot drive each other in a
    // loop.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &t) { m_section->setCustomName(t); });
    connect(m_baseURL, &QLineEdit::textEdited, this,
            [this](const QString &t) { m_section->setCustomBaseURL(t); });
    connect(m_models, &QLineEdit::textEdited, this,
            [this](const QString &t) { m_section->setCustomModels(t); });
    connect(m_key, &QLineEdit::textEdited, this, [this](const QString &t) { m_section->setCustomKey(t); });
    connect(m_find, &QPushButton::clicked, this, [this] { m_section->findCustomModels(); });
    connect(m_add, &QPushButton::clicked, this, [this] { m_section->addCustomProvider(); });
}

void ModelProvidersSectionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The section learns of each appearance here and of each disappearance in hideEvent.
    if (m_section)
        m_section->shown();
}

void ModelProvidersSectionView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_section)
        m_section->hidden();
}

void ModelProvidersSectionView::render()
{
    if (!m_section)
        return;
    NativeModelProvidersSection &s = *m_section;
    const State state = s.state();
    // The lists a press reloads after it stays on screen while they reload: hiding them would throw the
    // keyboard's focus out of the page.
    const bool reloadingAfterAction = state == State::loading && s.busy().has_value();
    // A plain load hides the ready part and shows the status with the progress bar. A load that
    // follows an action, recognised by `busy` holding a value, does the reverse: the lists stay,
    // and both status and bar are hidden.
    m_status->setVisible(state != State::ready && !reloadingAfterAction);
    // Any state other than signed out and loading gets the failure text; in the ready state that
    // does not show, since the label is hidden.
    m_status->setText(state == State::signedOut
                          ? QStringLiteral("Sign in to set up model providers for this account.")
                      : state == State::loading ? QStringLiteral("Loading model providers…")
                                                : s.failure());
    // The accessible name was not tied to the text, so it is set again after each change of the
    // sentence.
    m_status->setAccessibleName(m_status->text());
    m_loading->setVisible(state == State::loading && !reloadingAfterAction);
    m_tryAgain->setVisible(state == State::failed);
    m_ready->setVisible(state == State::ready || reloadingAfterAction);
    const bool thisServer = s.scope() == TarselMacCore::NativeModelProviderKeyScope::thisServer;
    m_note->setText(thisServer ? Platform::PlatformWords::local(QStringLiteral(
                                     "This Mac's Tarsel server keeps these keys for everyone who signs in to "
                                     "it. Ask Tarsel uses them only for the server's owner account. Keys are "
                                     "never shown again."))
                               : Platform::PlatformWords::local(QStringLiteral(
                                     "Keys go to your account's private key store on the server. They are "
                                     "never shown again and never stored on this Mac.")));

    m_message->setVisible(s.message().has_value());
    m_message->setText(s.message().value_or(QString()));
    // An error turns the message red. An empty style sheet removes the red again, and the label
    // returns to the placeholder role it got from smallLabel.
    m_message->setStyleSheet(s.messageIsError() ? QStringLiteral("color: #c0392b;") : QString());

    // Without the blocker setChecked would emit `toggled` and call the section from inside the
    // drawing of its own state. It lasts until render returns.
    const QSignalBlocker blockToggle(m_formToggle);
    m_formToggle->setChecked(s.showsCustomForm());
    m_formToggle->setArrowType(s.showsCustomForm() ? Qt::DownArrow : Qt::RightArrow);
    // The form closing with the focus in it (the provider added) leaves the focus on its toggle.
    if (!s.showsCustomForm() && QApplication::focusWidget() &&
        m_form->isAncestorOf(QApplication::focusWidget()))
        m_formToggle->setFocus(Qt::OtherFocusReason);
    m_form->setVisible(s.showsCustomForm());
    // A field is written only when its text differs, because setText moves the cursor to the end
    // and clears the undo history. Someone typing in the middle of a word keeps their place, as
    // the section already holds the same text.
    const auto sync = [](QLineEdit *edit, const QString &text) {
        if (edit->text() != text)
            edit->setText(text);
    };
    sync(m_name, s.customName());
    sync(m_baseURL, s.customBaseURL());
    sync(m_models, s.customModels());
    sync(m_key, s.customKey());
    // A press of either waits for its answer with the focus where it was, not on the next section.
    AccessibleControls::setEnabledKeepingFocus(m_find, s.canFindCustomModels(), m_form);
    // Add is disabled while any operation is busy, whereas Find follows a condition of the
    // section's own.
    AccessibleControls::setEnabledKeepingFocus(m_add, !s.busy(), m_form);
    // `busy` is an optional holding the name of the running operation. An empty optional is
    // unequal to any string, so the comparison needs no test for a value first.
    m_add->setText(s.busy() == QStringLiteral("custom-add") ? QStringLiteral("Adding…")
                                                            : QStringLiteral("Add provider"));

    // The rows must be brought up to date first, since the loop below looks them up in
    // `m_keyRows`.
    renderRows();
    for (const NativeModelProviderKey &key : s.shownKeys()) {
        // For an id without a row, value returns a default KeyRow and adds nothing to the map,
        // hence the tests of its pointers.
        const KeyRow row = m_keyRows.value(key.id);
        if (row.save)
            row.save->setEnabled(s.canSaveKey(key.id));
        if (row.field)
            sync(row.field, s.keyDraft(key.id));
    }
    // The dialog is opened by a queued call, after render and the click that led to it have
    // returned. Several renders may queue more than one call; confirmRemoval checks again and lets
    // only the first open a dialog.
    if (s.pendingRemoval() && !m_confirmation)
        QMetaObject::invokeMethod(this, &ModelProvidersSectionView::confirmRemoval, Qt::QueuedConnection);
    else if (!s.pendingRemoval() && m_confirmation)
        m_confirmation->reject(); // an account change dropped the removal it asks about
}

// Puts `row` at `index` of `layout` unless it is there already.
void ModelProvidersSectionView::place(QBoxLayout *layout, int index, QWidget *row)
{
    // A row already in place is left alone, so an ordinary redraw does not disturb the layout. For
    // a row not yet in the layout indexOf gives -1, which matches no position, and it is inserted.
    if (layout->indexOf(row) == index)
        return;
    layout->removeWidget(row);
    layout->insertWidget(index, row);
}

// Rows stay the same widgets while their provider or server stays listed: only their texts and states
// change, so typing keeps its field and focus and assistive tools keep their place. A row goes only with
// what it shows.
void ModelProvidersSectionView::renderRows()
{
    NativeModelProvidersSection &s = *m_section;
    QWidget *host = m_rows->parentWidget();
    // While any operation is busy, the remove buttons of all rows are disabled together.
    const bool idle = !s.busy();
    // The index runs on across the three kinds of content. With three keys and two custom
    // providers, the keys take 0 to 2, the providers 3 and 4, and the local block 5.
    int position = 0;
    // Works on any of the three row maps, since their entries all have a `row` widget. Ids missing
    // from `kept` are removed from both the screen and the map.
    const auto dropOthers = [](auto &rows, const QSet<QString> &kept) {
        for (auto it = rows.begin(); it != rows.end();) {
            if (kept.contains(it.key())) {
                ++it;
                continue;
            }
            // Gone at once from what people and tests see; deleted later, since a button of it may be
            // the one whose click is being handled.
            it->row->hide();
            // The layout is found through the row's parent because the maps differ in it: key and
            // custom rows lie in `m_rows`, server rows in `m_localLines`.
            it->row->parentWidget()->layout()->removeWidget(it->row);
            it->row->deleteLater();
            // erase returns the following entry, so the iterator is not advanced on this path.
            it = rows.erase(it);
        }
    };

    QSet<QString> keyIds;
    for (const NativeModelProviderKey &key : s.shownKeys()) {
        keyIds.insert(key.id);
        // Indexing the map adds an empty entry for a new id; its null `row` is the sign that the
        // widgets are still to be built.
        KeyRow &row = m_keyRows[key.id];
        if (!row.row) {
            // The connections capture a copy of the id because the loop's key is gone by the time
            // someone clicks or types.
            const QString id = key.id;
            row.row = new QWidget(host);
            auto *lines = new QVBoxLayout(row.row);
            lines->setContentsMargins(0, 2, 0, 2);
            lines->setSpacing(6);
            auto *top = new QHBoxLayout;
            row.label = new QLabel(row.row);
            top->addWidget(row.label);
            top->addStretch();
            row.saved = smallLabel(QStringLiteral("Key saved"), row.row, "#2e8b57");
            row.none = smallLabel(QStringLiteral("No key"), row.row);
            top->addWidget(row.saved);
            top->addWidget(row.none);
            lines->addLayout(top);
            auto *controls = new QHBoxLayout;
            row.field = keyField(QString(), row.row);
            row.field->setObjectName(QStringLiteral("native-provider-key-") + id);
            connect(row.field, &QLineEdit::textEdited, this,
                    [this, id](const QString &t) { m_section->setKeyDraft(id, t); });
            controls->addWidget(row.field, 1);
            row.save = PageKit::nonDefaultButton(QString(), {}, row.row, QString());
            row.save->setObjectName(QStringLiteral("native-provider-save-") + id);
            // The key is looked up again at the click, so the section gets its present values and
            // not those from when the row was made. If the key is no longer shown, the click does
            // nothing.
            connect(row.save, &QPushButton::clicked, this, [this, id] {
                if (const std::optional<NativeModelProviderKey> current = shownKey(id))
                    m_section->saveKey(*current);
            });
            controls->addWidget(row.save);
            row.remove = PageKit::nonDefaultButton(QStringLiteral("Remove"), {}, row.row, QString());
            connect(row.remove, &QPushButton::clicked, this, [this, id] {
                // This only asks for the removal; nothing is removed until the dialog opened by
                // confirmRemoval is answered.
                if (const std::optional<NativeModelProviderKey> current = shownKey(id))
                    m_section->requestRemoval({*current});
            });
            controls->addWidget(row.remove);
            lines->addLayout(controls);
        }
        row.label->setText(key.label);
        // Both labels exist from the start and exactly one is visible, so saving or removing a key
        // needs no new widgets.
        row.saved->setVisible(key.configured);
        row.none->setVisible(!key.configured);
        row.field->setAccessibleName(key.label + QStringLiteral(" key"));
        // A saved key comes first and asks for a replacement; otherwise the provider's own hint is
        // used, or "API key" if that is empty.
        row.field->setPlaceholderText(key.configured ? QStringLiteral("Paste a new key to replace it")
                                      : !key.placeholder.isEmpty() ? key.placeholder
                                                                   : QStringLiteral("API key"));
        // The operation's name contains the key's id, so "key:a" turns only the button of row "a"
        // into "Saving…". The other rows go on reading "Replace" or "Save".
        const QString title = s.busy() == QStringLiteral("key:") + key.id ? QStringLiteral("Saving…")
                              : key.configured                            ? QStringLiteral("Replace")
                                                                          : QStringLiteral("Save");
        row.save->setText(title);
        row.save->setAccessibleName(title + u' ' + key.label + QStringLiteral(" key"));
        row.remove->setVisible(key.configured);
        row.remove->setAccessibleName(QStringLiteral("Remove ") + key.label + QStringLiteral(" key"));
        row.remove->setEnabled(idle);
        // Rows are placed before outdated ones are dropped. If B leaves the list A, B, C, then C
        // is wanted at index 1 and moves in front of B, and dropOthers takes B away afterwards.
        place(m_rows, position++, row.row);
        // A layout shows a widget added to a visible parent only on a later turn of the event
        // loop; this shows it at once.
        row.row->show();
    }
    dropOthers(m_keyRows, keyIds);

    QSet<QString> customIds;
    for (const NativeCustomModelProvider &custom : s.customProviders()) {
        customIds.insert(custom.id);
        CustomRow &row = m_customRows[custom.id];
        if (!row.row) {
            const QString id = custom.id;
            row.row = new QWidget(host);
            auto *line = new QHBoxLayout(row.row);
            line->setContentsMargins(0, 2, 0, 2);
            auto *text = new QVBoxLayout;
            text->setSpacing(2);
            row.name = new QLabel(row.row);
            text->addWidget(row.name);
            row.detail = smallLabel(QString(), row.row);
            // smallLabel turns wrapping on; here it is turned off to keep the address and model
            // count on one line.
            row.detail->setWordWrap(false);
            text->addWidget(row.detail);
            line->addLayout(text, 1);
            row.remove = PageKit::nonDefaultButton(QStringLiteral("Remove"), {}, row.row, QString());
            // The provider is searched by id at the click, so a request carries its current data,
            // and an entry that has since gone causes none.
            connect(row.remove, &QPushButton::clicked, this, [this, id] {
                for (const NativeCustomModelProvider &current : m_section->customProviders())
                    if (current.id == id)
                        m_section->requestRemoval({current});
            });
            line->addWidget(row.remove);
        }
        row.name->setText(custom.name);
        // For two models and a saved key the line reads as the base URL followed by " · 2 models ·
        // key saved"; without a key the last part is left out.
        row.detail->setText(custom.baseUrl + QStringLiteral(" · ") + modelCount(custom.models.size()) +
                            (custom.configured ? QStringLiteral(" · key saved") : QString()));
        row.remove->setAccessibleName(QStringLiteral("Remove ") + custom.name);
        row.remove->setEnabled(idle);
        place(m_rows, position++, row.row);
        row.row->show();
    }
    dropOthers(m_customRows, customIds);

    // The block is hidden but not destroyed, so its rows and their map remain and can be used
    // again if local models are offered later.
    if (!s.offersLocalModels()) {
        if (m_localBlock)
            m_localBlock->hide();
        return;
    }
    // Built the first time it is needed and kept from then on. The heading and the "none running"
    // label become items 0 and 1 of its layout, on which the starting index of the server rows
    // below depends.
    if (!m_localBlock) {
        m_localBlock = new QWidget(host);
        m_localBlock->setObjectName(QStringLiteral("native-local-models"));
        m_localBlock->setAccessibleName(
            Platform::PlatformWords::local(QStringLiteral("Local models on this Mac")));
        m_localLines = new QVBoxLayout(m_localBlock);
        m_localLines->setContentsMargins(0, 6, 0, 6);
        m_localLines->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->addWidget(new QLabel(Platform::PlatformWords::local(QStringLiteral("Local models on this Mac")),
                                  m_localBlock));
        top->addStretch();
        m_look = PageKit::nonDefaultButton(QString(), {}, m_localBlock,
                                           QStringLiteral("Look for Ollama, LM Studio and Osaurus"));
        connect(m_look, &QPushButton::clicked, this, [this] { m_section->detectLocalServers(); });
        top->addWidget(m_look);
        m_localLines->addLayout(top);
        m_noLocal = smallLabel(Platform::PlatformWords::local(QStringLiteral(
                                   "No Ollama (port 11434), LM Studio (port 1234) or Osaurus (port 1337) "
                                   "server is running on this Mac.")),
                               m_localBlock);
        m_localLines->addWidget(m_noLocal);
    }
    m_look->setText(s.detectingLocal() ? QStringLiteral("Looking…")
                                       : QStringLiteral("Look for Ollama, LM Studio and Osaurus"));
    m_look->setEnabled(!s.detectingLocal() && idle);
    // The label needs a completed check that found nothing; before the first look it stays hidden,
    // as nothing is known yet.
    m_noLocal->setVisible(s.localChecked() && s.localServers().isEmpty());
    QSet<QString> serverURLs;
    int line = 2; // after the heading and the "none running" line
    for (const LocalModelServer &server : s.localServers()) {
        serverURLs.insert(server.baseURL);
        // Rows are identified by base URL, so a server that turns up at another URL gets a new row
        // and the old one is dropped.
        ServerRow &row = m_serverRows[server.baseURL];
        const QString name = LocalModelServer::providerName(server.kind);
        if (!row.row) {
            const QString url = server.baseURL;
            row.row = new QWidget(m_localBlock);
            auto *columns = new QHBoxLayout(row.row);
            columns->setContentsMargins(0, 0, 0, 0);
            auto *text = new QVBoxLayout;
            text->setSpacing(2);
            row.name = new QLabel(row.row);
            text->addWidget(row.name);
            row.detail = smallLabel(QString(), row.row);
            text->addWidget(row.detail);
            columns->addLayout(text, 1);
            row.added = smallLabel(QStringLiteral("Added"), row.row, "#2e8b57");
            columns->addWidget(row.added);
            row.add = PageKit::nonDefaultButton(QString(), {}, row.row, QString());
            // As with the keys, the server is looked up at the click, so the model list passed on
            // is the current one.
            connect(row.add, &QPushButton::clicked, this, [this, url] {
                for (const LocalModelServer &current : m_section->localServers())
                    if (current.baseURL == url)
                        m_section->addLocalServer(current);
            });
            columns->addWidget(row.add);
        }
        row.name->setText(name);
        // A server can answer without having a model; it keeps its row and says so. Three models
        // would give "3 models at " and the base URL.
        row.detail->setText(server.models.isEmpty()
                                ? QStringLiteral("Running, but no model is loaded yet.")
                                : modelCount(server.models.size()) + QStringLiteral(" at ") + server.baseURL);
        // Either the "Added" label or the button is visible, never both.
        const bool added = s.isAdded(server);
        row.added->setVisible(added);
        row.added->setAccessibleName(name + QStringLiteral(" added"));
        row.add->setVisible(!added);
        // The name of the operation ends in the server's URL, so only the row being added reads
        // "Adding…".
        row.add->setText(s.busy() == QStringLiteral("local:") + server.baseURL ? QStringLiteral("Adding…")
                                                                               : QStringLiteral("Add"));
        row.add->setAccessibleName(QStringLiteral("Add ") + name);
        row.add->setEnabled(s.canAddLocalServer(server));
        place(m_localLines, line++, row.row);
        row.row->show();
    }
    dropOthers(m_serverRows, serverURLs);
    // The block goes behind all key and custom rows. `position` is not advanced, because nothing
    // comes after it.
    place(m_rows, position, m_localBlock);
    m_localBlock->show();
}

std::optional<NativeModelProviderKey> ModelProvidersSectionView::shownKey(const QString &id) const
{
    // Returns a copy, so the caller's key stays valid even if the section changes its list while
    // acting on it.
    for (const NativeModelProviderKey &key : m_section->shownKeys())
        if (key.id == id)
            return key;
    return std::nullopt;
}

void ModelProvidersSectionView::confirmRemoval()
{
    // This call was queued, so matters may have changed: the removal may have been dropped, or an
    // earlier queued call may have opened the dialog already.
    if (!m_section || !m_section->pendingRemoval() || m_confirmation)
        return;
    // A copy is kept for as long as the dialog is open, to be compared with what the section has
    // pending when the answer comes.
    const auto pending = *m_section->pendingRemoval();
    auto *box = new QMessageBox(QMessageBox::Warning, m_section->removalTitle(), m_section->removalTitle(),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("native-provider-removal"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton *remove = box->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    remove->setAccessibleName(QStringLiteral("Remove"));
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    // Cancel is both the default and the escape button, so neither Return nor Escape removes
    // anything unless the user first moves to Remove.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Set before the dialog opens, so a render that happens meanwhile sees it and does not ask for
    // a second one.
    m_confirmation = box;
    // `finished` also arrives when render rejects the dialog because the removal was dropped, so
    // all ways of closing it pass through here.
    connect(box, &QMessageBox::finished, this, [this, box, remove, pending] {
        // Cleared before the section is called: remove or cancelRemoval may lead to another
        // render, which must not take this closing dialog for an open one.
        m_confirmation = nullptr;
        if (!m_section)
            return;
        // Only the removal the dialog was opened for: an account change meanwhile cleared it.
        if (box->clickedButton() == remove && m_section->pendingRemoval() == pending)
            m_section->remove(pending);
        else
            m_section->cancelRemoval();
    });
    box->open();
}

} // namespace TarselMac

#include "moc_ModelProvidersSectionView.cpp"
