/*
 * Builds the vault's group box once, then redraws it in place from the store that model() returns:
 * one given to showPreloaded(), or one that setConnection() makes for a server on this computer.
 * The store's changed signal leads to refresh(), which reads the phase, status, files, work and
 * notice and sets visibility and text to match. The action buttons ask the picker for a path and
 * hand it to the store, and what the store then publishes comes back through the same signal. The
 * widgets have to exist before the first refresh(), which uses their pointers unchecked.
 */
#include "TarselMac/Settings/VaultSection.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/Composer/AttachmentRules.h"
#include "TarselMacCore/Vault/VaultModel.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::VaultModel;

namespace {

class FileDialogPicker final : public VaultPicker {
public:
    // Blocks in a modal dialog until the user answers, while other events go on being handled.
    // Callers therefore have to expect that the store changed or went away in the meantime.
    std::optional<QUrl> pick(bool directory, QWidget *parent) override
    {
        QFileDialog dialog(parent);
        dialog.setFileMode(directory ? QFileDialog::Directory : QFileDialog::ExistingFile);
        if (directory)
            dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept,
                            directory ? QStringLiteral("Choose folder") : QStringLiteral("Back up"));
        // Cancelling and accepting without a selection both end as "no choice", so the first URL
        // below is read from a list that has one.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
            return std::nullopt;
        return dialog.selectedUrls().first();
    }
};

QProgressBar *spinner(QWidget *parent, const QString &name, const QString &accessibleName)
{
    auto *bar = new QProgressBar(parent);
    // An equal minimum and maximum of 0 turns a QProgressBar into a busy indicator with no
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(120);
    bar->setObjectName(name);
    bar->setAccessibleName(accessibleName);
    return bar;
}

} // namespace

std::unique_ptr<VaultPicker> VaultPicker::fileDialog()
{
    return std::make_unique<FileDialogPicker>();
}

// The widgets of one file line. They belong to their Qt parents; the struct itself is a plain heap
// object that the destructor has to free.
struct VaultSection::FileRow {
    QWidget *widget = nullptr;
    QLabel *path = nullptr;
    QLabel *detail = nullptr;
    QPushButton *restore = nullptr;
};

VaultSection::VaultSection(std::unique_ptr<VaultPicker> picker, QWidget *parent)
    : QGroupBox(QStringLiteral("Vault"), parent)
    , m_picker(std::move(picker))
{
    setObjectName(QStringLiteral("vault-section"));
    setAccessibleName(QStringLiteral("Vault"));
    auto *column = new QVBoxLayout(this);

    m_note = PageKit::secondaryLabel(Platform::PlatformWords::local(QStringLiteral(
                                         "The vault backs up files on the machine that runs Tarsel’s "
                                         "server. Sign in to the server on this Mac to use it.")),
                                     TextStyle::callout, this, QStringLiteral("vault-note"));
    column->addWidget(m_note);
    m_loading = spinner(this, QStringLiteral("vault-loading"), QStringLiteral("Loading the vault"));
    column->addWidget(m_loading);
    m_message = PageKit::secondaryLabel({}, TextStyle::callout, this, QStringLiteral("vault-message"));
    column->addWidget(m_message);

    // The order matters from here on: readyPart() creates the buttons that wireActions() connects,
    // and refresh() touches widgets from both parts. With no store yet, that first refresh leaves
    // just the note showing.
    column->addWidget(readyPart());
    column->addWidget(noticeRow());
    wireActions();
    refresh();
}

// What shows once the vault is read: its status, the actions, the work in progress and the files.
QWidget *VaultSection::readyPart()
{
    m_ready = new QWidget(this);
    auto *ready = new QVBoxLayout(m_ready);
    ready->setContentsMargins(0, 0, 0, 0);
    m_status = ViewInk::styledLabel({}, TextStyle::body, m_ready, QStringLiteral("vault-status"));
    m_status->setWordWrap(true);
    ready->addWidget(m_status);
    ready->addWidget(PageKit::secondaryLabel(
        Platform::PlatformWords::local(
            QStringLiteral("Files are encrypted on this Mac and stored in the server’s data folder. The "
                           "passphrase stays in the server’s environment; Tarsel never sends it.")),
        TextStyle::caption, m_ready, QStringLiteral("vault-privacy")));

    auto *actions = new QHBoxLayout;
    m_backUp = new QPushButton(QStringLiteral("Back up a file…"), m_ready);
    m_backUp->setObjectName(QStringLiteral("vault-back-up"));
    m_backUp->setAccessibleName(QStringLiteral("Back up a file"));
    m_takeout = new QPushButton(QStringLiteral("Import Google Takeout…"), m_ready);
    m_takeout->setObjectName(QStringLiteral("vault-takeout"));
    m_takeout->setAccessibleName(QStringLiteral("Import Google Takeout"));
    m_refresh = new QToolButton(m_ready);
    m_refresh->setObjectName(QStringLiteral("vault-refresh"));
    ViewInk::setPaletteSymbol(m_refresh, QStringLiteral("arrow.clockwise"));
    m_refresh->setText(QStringLiteral("↻"));
    m_refresh->setToolTip(QStringLiteral("Refresh"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh"));
    actions->addWidget(m_backUp);
    actions->addWidget(m_takeout);
    actions->addStretch(1);
    actions->addWidget(m_refresh);
    ready->addLayout(actions);

    addWorkingRow(ready);
    addFileRows(ready);
    return m_ready;
}

void VaultSection::addWorkingRow(QVBoxLayout *ready)
{
    m_workingRow = new QWidget(m_ready);
    auto *working = new QHBoxLayout(m_workingRow);
    working->setContentsMargins(0, 0, 0, 0);
    auto *small = spinner(m_workingRow, QStringLiteral("vault-working-indicator"), QStringLiteral("Working"));
    // Narrows the 120 pixels that spinner() sets, because this one shares its line with the text
    // of the action.
    small->setMaximumWidth(60);
    working->addWidget(small);
    m_working = ViewInk::styledLabel({}, TextStyle::caption, m_workingRow, QStringLiteral("vault-working"));
    working->addWidget(m_working, 1);
    ready->addWidget(m_workingRow);
}

void VaultSection::addFileRows(QVBoxLayout *ready)
{
    // A fixed set of rows, filled in place: the section never shows more than twenty files.
    for (int index = 0; index < shownFiles; ++index) {
        auto *row = new FileRow;
        row->widget = new QWidget(m_ready);
        row->widget->setObjectName(QStringLiteral("vault-file-%1").arg(index));
        auto *line = new QHBoxLayout(row->widget);
        line->setContentsMargins(0, 2, 0, 2);
        auto *lock = new QLabel(QStringLiteral("🔒"), row->widget);
        lock->setAccessibleName(QStringLiteral("Encrypted file"));
        line->addWidget(lock);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        row->path = ViewInk::styledLabel({}, TextStyle::body, row->widget);
        row->detail = PageKit::secondaryLabel({}, TextStyle::caption, row->widget, {});
        row->detail->setWordWrap(false);
        texts->addWidget(row->path);
        texts->addWidget(row->detail);
        line->addLayout(texts, 1);
        row->restore = new QPushButton(QStringLiteral("Restore…"), row->widget);
        row->restore->setObjectName(QStringLiteral("vault-restore-%1").arg(index));
        line->addWidget(row->restore);
        ready->addWidget(row->widget);
        // The button carries its row number, not a file, because refresh() puts other files into
        // the same row. restore() looks the file up at the moment of the click.
        connect(row->restore, &QPushButton::clicked, this, [this, index] { restore(index); });
        // Appending in loop order keeps the position in m_rows equal to the index captured above
        // and to the index into the store's files.
        m_rows.append(row);
    }
}

// The notice with "Dismiss".
QWidget *VaultSection::noticeRow()
{
    m_noticeRow = new QWidget(this);
    auto *notice = new QHBoxLayout(m_noticeRow);
    notice->setContentsMargins(0, 0, 0, 0);
    m_notice = ViewInk::styledLabel({}, TextStyle::caption, m_noticeRow, QStringLiteral("vault-notice"));
    m_notice->setWordWrap(true);
    notice->addWidget(m_notice, 1);
    auto *dismiss = new QPushButton(QStringLiteral("Dismiss"), m_noticeRow);
    dismiss->setObjectName(QStringLiteral("vault-dismiss"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    dismiss->setFlat(true);
    notice->addWidget(dismiss);

    // Asks model() at the click rather than capturing a store, since setConnection() and
    // showPreloaded() can replace it while the button lives on.
    connect(dismiss, &QPushButton::clicked, this, [this] {
        if (VaultModel *shown = model())
            shown->dismissNotice();
    });
    return m_noticeRow;
}

void VaultSection::wireActions()
{
    connect(m_backUp, &QPushButton::clicked, this, &VaultSection::backUp);
    connect(m_takeout, &QPushButton::clicked, this, &VaultSection::importTakeout);
    connect(m_refresh, &QToolButton::clicked, this, [this] {
        if (VaultModel *shown = model()) {
            auto loading = shown->load();
            Q_UNUSED(loading); // runs on; what it publishes redraws the section
        }
    });
}

// Defined here, where FileRow and VaultModel are complete types; the header only declares them,
// and deleting them needs the full definitions. The row widgets go with their parents, so just the
// structs are freed.
VaultSection::~VaultSection()
{
    qDeleteAll(m_rows);
}

// A preloaded store wins over the section's own. The result is null when there is neither, and
// also once a preloaded store has been destroyed, because the QPointer then clears itself.
VaultModel *VaultSection::model() const
{
    if (m_preloaded)
        return m_preloaded;
    return m_own.get();
}

// Drops the section's own store and its origin, so nothing of an earlier connection remains. Null
// ends the preloaded state and leaves the section without a store until the next setConnection().
void VaultSection::showPreloaded(VaultModel *model)
{
    m_preloaded = model;
    m_own.reset();
    m_origin.clear();
    // The unique connection keeps a store that is shown twice from triggering two redraws per
    // change.
    if (model)
        connect(model, &VaultModel::changed, this, &VaultSection::refresh, Qt::UniqueConnection);
    refresh();
}

void VaultSection::setConnection(std::optional<Connection> connection)
{
    if (m_preloaded)
        return;
    // Both conditions are needed: an account without a transport gives nothing to load from, and a
    // server on another computer would back up that machine's files.
    const bool here = connection && connection->transport &&
                      TarselMacCore::AttachmentRules::serverIsOnThisComputer(connection->account.origin);
    if (!here) {
        // Clearing the origin together with the store lets a later connection to the same server
        // start afresh.
        m_own.reset();
        m_origin.clear();
        refresh();
        return;
    }
    // The same server keeps its store; another one on this computer gets a fresh store, loaded at once.
    if (m_own && m_origin == connection->account.origin)
        return;
    m_origin = connection->account.origin;
    // Assigning destroys the former store, and its signal connection goes with it. The new one is
    // connected before load() starts, so that a change published at once is still drawn.
    m_own = std::make_unique<VaultModel>(connection->transport);
    connect(m_own.get(), &VaultModel::changed, this, &VaultSection::refresh);
    refresh();
    auto loading = m_own->load();
    Q_UNUSED(loading);
}

// Redraws everything from the store's current state and keeps none of it, so it can be called at
// any time after construction. Without a store, the note is the sole part left visible.
void VaultSection::refresh()
{
    VaultModel *shown = model();
    m_note->setVisible(!shown);
    using Kind = VaultModel::Phase::Kind;
    // Loading is just a filler for the missing store; the test of shown on the next line keeps the
    // spinner hidden in that case.
    const Kind kind = shown ? shown->phase().kind : Kind::loading;
    m_loading->setVisible(shown && kind == Kind::loading);
    const bool message = shown && (kind == Kind::unavailable || kind == Kind::failed);
    m_message->setVisible(message);
    if (message)
        m_message->setText(shown->phase().message);
    // The status is optional and is dereferenced below, so a ready phase without one keeps this
    // part hidden.
    const bool ready = shown && kind == Kind::ready && shown->status();
    m_ready->setVisible(ready);
    if (ready) {
        const auto &status = *shown->status();
        m_status->setText(status.line());
        // One flag governs the buttons, the refresh and the restores, so a second action can't be
        // started from here while one is under way.
        const bool canAct = status.canWork() && !shown->working();
        m_backUp->setEnabled(canAct);
        m_takeout->setEnabled(canAct);
        m_refresh->setEnabled(canAct);
        m_workingRow->setVisible(shown->working().has_value());
        m_working->setText(shown->working().value_or(QString()));
        const QList<TarselMacCore::VaultFile> &files = shown->files();
        // Walks the fixed rows, not the files. With 3 files, rows 0 to 2 are filled and 3 to 19
        // hidden; with 25 files, the last five are not shown.
        for (int index = 0; index < m_rows.size(); ++index) {
            FileRow *row = m_rows[index];
            const bool used = index < files.size();
            row->widget->setVisible(used);
            if (!used)
                continue;
            const auto &file = files[index];
            row->path->setText(file.path);
            row->path->setToolTip(file.path);
            // SI units count in thousands, with one decimal: 1500000 bytes read as 1.5 MB in an
            // English locale.
            row->detail->setText(QLocale().formattedDataSize(file.size, 1, QLocale::DataSizeSIFormat) +
                                 QStringLiteral(" · ") + file.snapshot);
            row->restore->setEnabled(canAct);
            row->restore->setAccessibleName(QStringLiteral("Restore ") + file.path);
        }
    }
    // The notice does not depend on the phase, so an outcome stays readable while the vault loads
    // or after a failure.
    const bool notice = shown && shown->notice();
    m_noticeRow->setVisible(notice);
    if (notice)
        m_notice->setText(*shown->notice());
}

void VaultSection::backUp()
{
    // Held in a QPointer because the picker's dialog lets events through: signing out meanwhile
    // deletes the store, and the check after the dialog then finds null.
    QPointer<VaultModel> shown = model();
    const std::optional<QUrl> chosen = m_picker->pick(false, this);
    if (chosen && shown) {
        auto running = shown->backUp(*chosen);
        Q_UNUSED(running);
    }
}

void VaultSection::importTakeout()
{
    QPointer<VaultModel> shown = model();
    // Asks for a folder, where backUp() asks for a file, and guards the store across the dialog in
    // the same way.
    const std::optional<QUrl> chosen = m_picker->pick(true, this);
    if (chosen && shown) {
        auto running = shown->importTakeout(*chosen);
        Q_UNUSED(running);
    }
}

void VaultSection::restore(int row)
{
    QPointer<VaultModel> shown = model();
    // The list may have become shorter than the row that was clicked, so the number is checked
    // against the files of this moment.
    if (!shown || row >= shown->files().size())
        return;
    // A copy, not a reference: the store may replace its list while the dialog is open, and the
    // file the user clicked must be the one restored.
    const TarselMacCore::VaultFile file = shown->files()[row];
    const std::optional<QUrl> chosen = m_picker->pick(true, this);
    if (chosen && shown) {
        auto running = shown->restore(file, *chosen);
        Q_UNUSED(running);
    }
}

} // namespace TarselMac

#include "moc_VaultSection.cpp"
