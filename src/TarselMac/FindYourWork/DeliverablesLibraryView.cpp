/*
 * Builds the page that lists the deliverables, filters them and runs the actions on a row. The
 * items belong to the library: libraryChanged() brings the teammate picker up to date and ends in
 * refilter(), which fills the row model and chooses between the list and the two empty pages. The
 * pickers and the text field lead straight to refilter(). The painted buttons, their assistive
 * counterparts and the context menu's plain actions meet in runButton(). In the constructor the
 * services must be filled before the list is built, because the delegate takes the moment
 * function, and libraryChanged() runs last, because it uses the finished controls.
 */
#include "TarselMac/FindYourWork/DeliverablesLibraryView.h"

#include "TarselMac/Appearance/WrappingRowLayout.h"
#include "TarselMacCore/Shell/LiveWindowState.h"

#include "Platform/DesktopOpener.h"
#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Accessibility/AccessibleRowButtons.h"
#include "TarselMac/Appearance/EmptyStateView.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/FindYourWork/FilePreviewPanel.h"
#include "TarselMac/FindYourWork/SavePanel.h"
#include "TarselMacCore/Dates/LocaleDateText.h"
#include "TarselMacCore/Deliverables/DeliverableCopy.h"
#include "TarselMacCore/Deliverables/DeliverableLibraryModel.h"
#include "TarselMacCore/Deliverables/DeliverableListModel.h"
#include "ZuzodozizOrir/Async/Background.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace TarselMac {

using TarselMacCore::Deliverable;
using TarselMacCore::DeliverableListModel;

namespace {

const QString emptyDescription = QStringLiteral(
    "Files, reports, pull requests and links your teammates share appear here and stay after a restart.");
// What to do when the library has items but the filters hide them all.
const QString noMatchesDescription =
    QStringLiteral("Nothing here matches the filters. Clear the filter, or choose Everything and Everyone.");

} // namespace

DeliverablesLibraryView::Links
DeliverablesLibraryView::Links::of(TarselMacCore::DeliverableLibraryModel *library,
                                   TarselMacCore::LiveWindowState *window)
{
    Links links;
    links.library = library;
    // The window state is held weakly, so a jump after it is gone does nothing.
    links.reveal = [window = QPointer(window)](const QString &threadId, const QString &messageId) {
        if (window)
            window->reveal(threadId, messageId);
    };
    return links;
}

DeliverablesLibraryView::DeliverablesLibraryView(Links links, DeliverablePageServices services,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_links(std::move(links))
    , m_services(std::move(services))
{
    fillServices();
    setObjectName(QStringLiteral("deliverablesLibrary"));
    setAccessibleName(QStringLiteral("Deliverables"));
    // A plain child widget does not fill its own background; without this flag the canvas colour
    // set below would not be painted.
    setAutoFillBackground(true);
    QPalette canvas = palette();
    canvas.setColor(QPalette::Window, TarselAppearance::canvas().resolve(parent));
    setPalette(canvas);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    addHeader(layout);
    addList(layout);
    wireControls();
    libraryChanged();
}

// What the page was not handed: the desktop's opener and save panel, and moments said relative to now.
void DeliverablesLibraryView::fillServices()
{
    if (!m_services.opener)
        m_services.opener = Platform::DesktopOpener::system();
    if (!m_services.savePanel)
        m_services.savePanel = SavePanel::system();
    if (!m_services.moment) {
        // "yesterday", "3 hours ago": the moment in words, seen from now.
        m_services.moment = [](double milliseconds) {
            // Both moments are in UTC, so the local time zone does not shift the distance between
            // them. The present is read at each call, so the words are brought up to date whenever
            // a row is painted.
            return TarselMacCore::LocaleDateText::relative(
                QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC),
                QDateTime::currentDateTimeUtc());
        };
    }
}

// The header: the title, and the teammate, kind and text that filter the list.
void DeliverablesLibraryView::addHeader(QVBoxLayout *layout)
{
    auto *header = new QWidget(this);
    // The choices go on below the title where the pane is too narrow for both.
    auto *headerLayout = new WrappingRowLayout(header, 10, 10);
    headerLayout->setContentsMargins(16, 16, 16, 16);
    QLabel *title = ViewInk::styledLabel(QStringLiteral("Deliverables"), TextStyle::title2, header,
                                         QStringLiteral("deliverables.title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    headerLayout->addWidget(title);
    headerLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding));
    m_teammate = new QComboBox(header);
    m_teammate->setObjectName(QStringLiteral("deliverables-teammate"));
    AccessibleControls::nameChoice(m_teammate, QStringLiteral("Teammate"));
    m_teammate->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    headerLayout->addWidget(m_teammate);
    m_kind = new QComboBox(header);
    m_kind->setObjectName(QStringLiteral("deliverables-kind"));
    AccessibleControls::nameChoice(m_kind, QStringLiteral("Kind"));
    m_kind->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // -1 stands for no kind filter. wireControls() reads any negative number that way, so the
    // kinds themselves must keep values from 0 up.
    m_kind->addItem(QStringLiteral("Everything"), -1);
    for (Deliverable::Kind kind : TarselMacCore::DeliverableKinds::all)
        m_kind->addItem(TarselMacCore::DeliverableKinds::label(kind), int(kind));
    headerLayout->addWidget(m_kind);
    m_query = new QLineEdit(header);
    m_query->setObjectName(QStringLiteral("deliverables-filter"));
    m_query->setAccessibleName(QStringLiteral("Filter"));
    m_query->setPlaceholderText(QStringLiteral("Filter"));
    m_query->setFixedWidth(grownWithFont(160, m_query->font()));
    AccessibleControls::enableClearButton(m_query);
    headerLayout->addWidget(m_query);
    layout->addWidget(header);
    layout->addWidget(ViewInk::hairline(this));
}

// The list of deliverables, or why it is empty: nothing yet, or nothing that matches the filter.
void DeliverablesLibraryView::addList(QVBoxLayout *layout)
{
    m_stack = new QStackedWidget(this);
    m_rows = new DeliverableListModel(this);
    m_list = new QListView; // the stack takes it below
    // The painted buttons are controls of their own to assistive tools, pressed as a click presses them
    // (set up before anything names the list, which would make its accessible tree already).
    const auto rowButtons = [this](const QModelIndex &row) {
        // visualRect() gives the row in the viewport's coordinates, the same rectangle the
        // delegate paints into, so the areas announced to assistive tools lie on the painted
        // buttons.
        return DeliverableRow::buttonRects(m_list->visualRect(row),
                                           row.data(DeliverableListModel::IsFileRole).toBool(),
                                           row.data(DeliverableListModel::HasUrlRole).toBool());
    };
    AccessibleRowButtons::install(m_list, {[rowButtons](const QModelIndex &row) {
                                               QList<std::pair<QString, QRect>> named;
                                               for (const auto &[button, area] : rowButtons(row))
                                                   named.append({DeliverableRow::tooltipOf(button), area});
                                               return named;
                                           },
                                           [this, rowButtons](const QModelIndex &row, int position) {
                                               // The position counts in the list the first function
                                               // returned. The buttons are worked out afresh here
                                               // and the row may have fewer by now, hence the range
                                               // check.
                                               const auto buttons = rowButtons(row);
                                               if (position >= 0 && position < int(buttons.size()))
                                                   runButton(row, buttons[position].first);
                                           }});
    m_list->setObjectName(QStringLiteral("deliverables-list"));
    m_list->setAccessibleName(QStringLiteral("Deliverables"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false); // the page's canvas shows through
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click opens the item instead of editing it. The delegate still receives the mouse
    // events its buttons need.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setModel(m_rows);
    // The view does not take ownership of a delegate, so the list is made its parent.
    auto *delegate = new DeliverableRow(m_services.moment, m_list);
    m_list->setItemDelegate(delegate);
    m_stack->addWidget(m_list);
    m_nothingYet =
        new EmptyStateView(QStringLiteral("Nothing yet"), QStringLiteral("tray"), emptyDescription, m_stack);
    m_nothingYet->setObjectName(QStringLiteral("deliverables-nothing-yet"));
    m_stack->addWidget(m_nothingYet);
    m_noMatches = new EmptyStateView(QStringLiteral("No matches"), QStringLiteral("tray"),
                                     noMatchesDescription, m_stack);
    m_noMatches->setObjectName(QStringLiteral("deliverables-no-matches"));
    m_stack->addWidget(m_noMatches);
    layout->addWidget(m_stack, 1);

    QObject::connect(delegate, &DeliverableRow::buttonClicked, this, &DeliverablesLibraryView::runButton);
}

void DeliverablesLibraryView::wireControls()
{
    // value() returns a default item instead of failing when the row is out of range.
    QObject::connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            open(m_rows->items().value(index.row()));
    });
    QObject::connect(m_list, &QListView::customContextMenuRequested, this,
                     &DeliverablesLibraryView::showRowMenu);
    // activated fires for the person's own choice and not for setCurrentIndex(), so
    // libraryChanged() can set the picker without coming back here.
    QObject::connect(m_teammate, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_teammate->itemData(index);
        // "Everyone" carries an invalid QVariant, which becomes no filter; the other entries carry
        // the teammate's id.
        m_botFilter = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
        refilter();
    });
    QObject::connect(m_kind, &QComboBox::activated, this, [this](int index) {
        const int kind = m_kind->itemData(index).toInt();
        m_kindFilter = kind < 0 ? std::nullopt : std::optional<Deliverable::Kind>(Deliverable::Kind(kind));
        refilter();
    });
    QObject::connect(m_query, &QLineEdit::textChanged, this, &DeliverablesLibraryView::refilter);
    // Without a library the page still works and simply stays empty.
    if (m_links.library)
        QObject::connect(m_links.library, &TarselMacCore::DeliverableLibraryModel::changed, this,
                         &DeliverablesLibraryView::libraryChanged);
}

// A row's menu: the row's buttons as actions, with "Share" as a menu of its own.
void DeliverablesLibraryView::showRowMenu(const QPoint &at)
{
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid())
        return;
    // Used to name the menu and to choose its actions; they are the same buttons, in the same
    // order, as the ones painted in the row.
    const Deliverable item = m_rows->items().value(index.row());
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu cannot live on the stack and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(DeliverableListModel::accessibleLabel(item));
    for (DeliverableRow::Button button : DeliverableRow::buttonsFor(item.isFile(), item.url().has_value())) {
        if (button == DeliverableRow::Button::share) {
            QMenu *share = shareMenu(item);
            share->setTitle(DeliverableRow::tooltipOf(button));
            menu->addMenu(share);
            continue;
        }
        menu->addAction(DeliverableRow::tooltipOf(button), this,
                        [this, index, button] { runButton(index, button); });
    }
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

// Lists each teammate once by id, with the name from the first item that carries the id, so two
// teammates with the same name both stay. The sort compares character codes, which puts "Beta"
// before "alpha", and being stable it keeps equal names in the order in which they first appeared.
QList<std::pair<QString, QString>> DeliverablesLibraryView::teammates(const QList<Deliverable> &items)
{
    QList<std::pair<QString, QString>> pairs;
    QSet<QString> seen;
    for (const Deliverable &item : items) {
        if (seen.contains(item.botId))
            continue;
        seen.insert(item.botId);
        pairs.append({item.botId, item.botName});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) {
        return QStringView(a.second).compare(QStringView(b.second), Qt::CaseSensitive) < 0;
    });
    return pairs;
}

const QList<Deliverable> &DeliverablesLibraryView::shown() const
{
    return m_rows->items();
}

// Returns a reference, so the case without a library needs a list that outlives the call; the
// static one serves for that.
const QList<Deliverable> &DeliverablesLibraryView::libraryItems() const
{
    static const QList<Deliverable> none;
    return m_links.library ? m_links.library->library().items : none;
}

// Follows the same choice as refilter(): no title while rows are shown, otherwise one that tells
// an empty library from filters that hide everything.
QString DeliverablesLibraryView::emptyTitle() const
{
    if (!m_rows->items().isEmpty())
        return {};
    return libraryItems().isEmpty() ? QStringLiteral("Nothing yet") : QStringLiteral("No matches");
}

void DeliverablesLibraryView::libraryChanged()
{
    // The picker's entries: everyone, each teammate, and a filter whose teammate has no deliverables now
    // (it stays until it is changed).
    QList<std::pair<QString, QVariant>> entries{{QStringLiteral("Everyone"), QVariant()}};
    for (const auto &[id, name] : teammates(libraryItems()))
        entries.append({name, id});
    // No item supplies this teammate's name any more, so the id serves as the label as well.
    // Without the entry the picker could not show the filter that is still in force.
    if (m_botFilter && std::none_of(entries.cbegin(), entries.cend(),
                                    [&](const auto &entry) { return entry.second == *m_botFilter; }))
        entries.append({*m_botFilter, *m_botFilter});
    // Left alone when they are the same, so an open picker stays open on its entry.
    bool same = m_teammate->count() == entries.size();
    // The counts are compared first, so the loop only runs when both sides have an entry at each
    // position. Labels count as well as ids, so a renamed teammate also leads to a rebuild.
    for (int i = 0; same && i < entries.size(); ++i)
        same = m_teammate->itemText(i) == entries[i].first && m_teammate->itemData(i) == entries[i].second;
    if (!same) {
        m_teammate->clear();
        for (const auto &[label, id] : entries)
            m_teammate->addItem(label, id);
    }
    // clear() drops the selection, so it is found again by id and not by position, which may have
    // moved. The entry is sure to exist, because a missing one was added above; 0 is "Everyone".
    const int current = m_botFilter ? m_teammate->findData(*m_botFilter) : 0;
    if (m_teammate->currentIndex() != current)
        m_teammate->setCurrentIndex(current);
    // Needed even when the picker is unchanged, since the items themselves may differ.
    refilter();
}

// Applies the teammate, kind and text filters together. The rows are set first because the choice
// of page depends on what is left of them: with none left, a library that has items leads to "No
// matches" and an empty one to "Nothing yet".
void DeliverablesLibraryView::refilter()
{
    m_rows->setItems(m_links.library
                         ? m_links.library->library().filtered(m_botFilter, m_kindFilter, m_query->text())
                         : QList<Deliverable>());
    if (!m_rows->items().isEmpty())
        m_stack->setCurrentWidget(m_list);
    else
        m_stack->setCurrentWidget(libraryItems().isEmpty() ? m_nothingYet : m_noMatches);
}

// Common end of the delegate's signal, the assistive buttons and the context menu. A row past the
// end of the current list is ignored, which keeps the lookup below within bounds.
void DeliverablesLibraryView::runButton(const QModelIndex &index, DeliverableRow::Button button)
{
    if (!index.isValid() || index.row() >= m_rows->items().size())
        return;
    // Taken by value, because refilter() replaces the list and a reference would not survive a
    // library change during the action.
    const Deliverable item = m_rows->items()[index.row()];
    switch (button) {
    case DeliverableRow::Button::preview:
        showPreview(item);
        break;
    case DeliverableRow::Button::save:
        saveCopy(item);
        break;
    case DeliverableRow::Button::share: {
        QMenu *menu = shareMenu(item);
        // Here the share menu stands alone and not inside the row's menu, so it has to delete
        // itself on closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const QRect row = m_list->visualRect(index);
        // Placed from the row and not from the pointer, because the press may come from an
        // assistive tool: 80 pixels in from the right edge, at the row's bottom.
        menu->popup(m_list->viewport()->mapToGlobal(QPoint(row.right() - 80, row.bottom())));
        break;
    }
    case DeliverableRow::Button::open:
        open(item);
        break;
    case DeliverableRow::Button::jump:
        jump(item);
        break;
    }
}

void DeliverablesLibraryView::open(const Deliverable &item)
{
    // The address came from a teammate's message: only web pages and plain documents are handed over.
    if (const std::optional<QUrl> url = item.url())
        m_services.opener->openSafely(*url);
}

void DeliverablesLibraryView::showPreview(const Deliverable &item)
{
    if (!item.isFile())
        return;
    // The earlier panel is closed before a new one takes its place, so previews do not pile up.
    if (m_preview)
        m_preview->close();
    m_preview = new FilePreviewPanel(item.location, window());
    m_preview->show();
}

void DeliverablesLibraryView::saveCopy(const Deliverable &item)
{
    if (!item.isFile())
        return;
    // The panel starts from the file's own name, and no destination means that nothing is copied.
    const std::optional<QString> destination =
        m_services.savePanel->chooseDestination(window(), QFileInfo(item.location).fileName());
    if (!destination)
        return;
    // The task is not awaited; the copy runs on and reports through copySaved.
    saveCopyIn(QPointer(this), item.location, *destination);
}

// The parameters are values, because the coroutine goes on after saveCopy() has returned and
// references to its locals would dangle. The page may be destroyed while the copy runs, so it is
// held by a QPointer and checked again after the wait.
QCoro::Task<> DeliverablesLibraryView::saveCopyIn(QPointer<DeliverablesLibraryView> self, QString source,
                                                  QString destination)
{
    auto copying = ZuzodozizOrir::inBackground(
        [source, destination] { return TarselMacCore::DeliverableCopy::saveCopy(source, destination); });
    const bool ok = co_await std::move(copying);
    // No message either way; the signal is for whoever waits on it.
    if (self)
        Q_EMIT self->copySaved(ok);
}

void DeliverablesLibraryView::jump(const Deliverable &item)
{
    // Links that were not made by of() may carry no reveal function, and calling an empty one
    // would throw.
    if (m_links.reveal)
        m_links.reveal(item.threadId, item.messageId);
}

QMenu *DeliverablesLibraryView::shareMenu(const Deliverable &item)
{
    auto *menu = new QMenu(QStringLiteral("Share"), this);
    menu->setObjectName(QStringLiteral("deliverables-share"));
    // The actions run after this method has returned, so each holds its own copy of the item.
    menu->addAction(QStringLiteral("Copy Link"), this, [this, item] { copyLink(item); });
    menu->addAction(QStringLiteral("Email Link…"), this, [this, item] { emailLink(item); });
    return menu;
}

// Puts the link on the clipboard in two forms: as a URL for programs that accept one, and as text
// for the others. The text is the plain path for a file and the encoded address for anything else.
// An item without an address leaves the clipboard as it was.
void DeliverablesLibraryView::copyLink(const Deliverable &item)
{
    const std::optional<QUrl> url = item.url();
    if (!url)
        return;
    auto *data = new QMimeData;
    data->setText(item.isFile() ? item.location : url->toString(QUrl::FullyEncoded));
    data->setUrls({*url});
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

// Builds a mailto address with the title as subject and the link as body. A title "Plans & costs"
// becomes "Plans%20%26%20costs". Escapes already in the link are encoded once more, "%20" to
// "%2520", so that the mail program's single decoding gives back the working link.
void DeliverablesLibraryView::emailLink(const Deliverable &item)
{
    const std::optional<QUrl> url = item.url();
    if (!url)
        return;
    // Each value fully percent-encoded, so an "&" or "=" in a title or address stays inside its field.
    const QByteArray address = "mailto:?subject=" + QUrl::toPercentEncoding(item.title) +
                               "&body=" + QUrl::toPercentEncoding(url->toString(QUrl::FullyEncoded));
    // The bytes are already encoded, so they are parsed as such; treating them as plain text could
    // change the escapes. This calls open() because a mailto address is neither a web page nor a
    // document, the kinds that open() of this page hands to openSafely().
    m_services.opener->open(QUrl::fromEncoded(address, QUrl::StrictMode));
}

} // namespace TarselMac

#include "moc_DeliverablesLibraryView.cpp"
