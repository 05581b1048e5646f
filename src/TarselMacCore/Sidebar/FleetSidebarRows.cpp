/*
 * Builds the sidebar as one flat list by joining small models: single label rows that come and go,
 * filtered views of the fleet, and plain lists for other devices and conflicts. Fleet rows pass
 * from FleetListModel through FleetSidebarTeammates, which adds subtitle, waiting and kind, into
 * three FleetSectionFilter models that keep one section each. Changes travel the same way as
 * dataChanged, where the Placement role is the cue to sort and filter again. FleetSidebarRows
 * refreshes labels and cards from fleet and link notices, and the Kind role tells the rows apart.
 */
#include "TarselMacCore/Sidebar/FleetSidebarRows.h"

#include "TarselMacCore/LiveSession/FleetListModel.h"
#include "TarselMacCore/LiveSession/FleetStore.h"
#include "TarselMacCore/LiveSession/SessionChanges.h"
#include "TarselMacCore/Rooms/RoomHeaderRules.h"
#include "TarselMacCore/Sidebar/FleetRowSubtitle.h"
#include "TarselMacCore/Sidebar/FleetSidebarModel.h"
#include "TarselMacCore/Sidebar/SidebarCards.h"
#include "TarselMacCore/Sidebar/SidebarLinks.h"
#include "TarselMacCore/Sidebar/SidebarOrder.h"
#include "ZuzodozizOrir/Accounts/AccountRosterRules.h"

namespace TarselMacCore {

using Role = FleetListModel::Role;

// ---- SidebarLabelRow ----------------------------------------------------------------------------------

SidebarLabelRow::SidebarLabelRow(FleetRowKind kind, QString text, bool shown, QObject *parent)
    : QAbstractListModel(parent)
    , m_kind(kind)
    , m_text(std::move(text))
    , m_shown(shown)
{
}

void SidebarLabelRow::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    // rowCount() reads m_shown, so the flag must change between the begin and end calls: Qt
    // expects the old count before and the new one after.
    if (shown) {
        beginInsertRows({}, 0, 0);
        m_shown = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, 0, 0);
        m_shown = false;
        endRemoveRows();
    }
}

void SidebarLabelRow::changed(const QList<int> &roles)
{
    // A row that is not shown has no valid index to announce. The setters still store their value,
    // and the row carries it when it is inserted.
    if (m_shown)
        Q_EMIT dataChanged(index(0), index(0), roles);
}

void SidebarLabelRow::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // These are the three roles that data() answers with the text.
    changed({Qt::DisplayRole, Qt::AccessibleTextRole, Role::NameRole});
}

void SidebarLabelRow::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    // The accessible description is worked out from the same flag, so a screen reader has to be
    // told along with the view.
    changed({FleetSidebarRole::Expanded, Qt::AccessibleDescriptionRole});
}

void SidebarLabelRow::setDisabled(bool disabled)
{
    if (disabled == m_disabled)
        return;
    m_disabled = disabled;
    changed({FleetSidebarRole::Disabled});
}

int SidebarLabelRow::rowCount(const QModelIndex &parent) const
{
    // The list is flat: an item has no children, and the model holds one row or none.
    return parent.isValid() || !m_shown ? 0 : 1;
}

QVariant SidebarLabelRow::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() != 0 || !m_shown)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Role::NameRole:
        return m_text;
    case FleetSidebarRole::Kind:
        return int(m_kind);
    case FleetSidebarRole::Expanded:
        return m_expanded;
    case FleetSidebarRole::Disabled:
        return m_disabled;
    case Qt::AccessibleDescriptionRole:
        // Only the header of the hidden section opens and closes, so other labels describe no
        // state.
        if (m_kind == FleetRowKind::hiddenHeader)
            return m_expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed");
        return {};
    default:
        return {};
    }
}

// ---- FleetSidebarTeammates ----------------------------------------------------------------------------

FleetSidebarTeammates::FleetSidebarTeammates(SidebarLinks *links, FleetSidebarModel *sidebar, QObject *parent)
    : QIdentityProxyModel(parent)
    , m_links(links)
    , m_sidebar(sidebar)
{
    // The threads to listen to follow the rows; a teammate's record change refreshes its own row through
    // the fleet model.
    connect(this, &QAbstractItemModel::rowsInserted, this, &FleetSidebarTeammates::resubscribe);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &FleetSidebarTeammates::resubscribe);
    connect(this, &QAbstractItemModel::modelReset, this, &FleetSidebarTeammates::resubscribe);
    // A row whose thread id changed needs another subscription; an empty role list means in Qt
    // that anything may have changed. The notices sent from here for subtitles, waiting or
    // placement name other roles and so do not come back to this step.
    connect(this, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (roles.isEmpty() || roles.contains(Role::ThreadIdRole))
                    resubscribe();
            });
}

void FleetSidebarTeammates::setSourceModel(QAbstractItemModel *source)
{
    // The base class connects itself to the source first, so a change is passed on with its own
    // roles before the placement notice below follows.
    QIdentityProxyModel::setSourceModel(source);
    if (!source)
        return;
    // The record's own roles pass through as they are; a change of what places a row is also announced
    // as the placement the sections sort and filter by.
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                // The record may be what the subtitle says ("Working…"): the next notice tells it again.
                m_subtitles.clear();
                // Name, pin, hidden and room decide the order or the section of a row, and the
                // title decides whether a search finds it.
                static const QList<int> placing{Role::NameRole, Role::TitleRole, Role::PinnedRole,
                                                Role::HiddenRole, Role::IsRoomRole};
                bool places = roles.isEmpty();
                for (int role : roles)
                    places = places || placing.contains(role);
                // Sent as a second notice with the placement role alone. After a rename the row is
                // first repainted with the new name, then moved to its new place.
                if (places)
                    Q_EMIT dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight),
                                       {FleetSidebarRole::Placement});
            });
}

void FleetSidebarTeammates::resubscribe()
{
    m_subtitles.clear();
    SessionChanges *notices = m_links ? m_links->changes() : nullptr;
    // Without a source of notices the present subscriptions are left as they are.
    if (!notices)
        return;
    // Rooms are left out: they never wait for approval, and threadChanged() skips them as well.
    QSet<QString> threads;
    for (int row = 0; row < rowCount(); ++row) {
        if (!index(row, 0).data(Role::IsRoomRole).toBool())
            threads.insert(index(row, 0).data(Role::ThreadIdRole).toString());
    }
    // erase() returns the next position, so the iterator moves on only when nothing was erased.
    // The waiting answer goes with the subscription, because no notice would refresh it any more.
    for (auto it = m_subscriptions.begin(); it != m_subscriptions.end();) {
        if (!threads.contains(it.key())) {
            notices->unsubscribe(it.value());
            m_waiting.remove(it.key());
            it = m_subscriptions.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString &thread : threads) {
        // Subscriptions that still fit are kept: when the rows go from A and B to B and C, A is
        // dropped, B is left alone and C is added.
        if (m_subscriptions.contains(thread))
            continue;
        m_subscriptions.insert(
            thread, notices->subscribe(SessionChanges::Entity::thread, thread, this,
                                       [this, thread](SessionChanges::Flags flags) {
                                           // Subtitle and waiting state both rest on the
                                           // transcript, so other kinds of change to a thread are
                                           // passed over here.
                                           if (flags & (SessionChanges::Transcript | SessionChanges::Removed))
                                               threadChanged(thread);
                                       }));
    }
}

void FleetSidebarTeammates::threadChanged(const QString &threadId)
{
    // The old answer has to be read before it is removed; removing it makes computeWaiting() read
    // the transcript again. A thread never asked about counts as not waiting.
    const bool wasWaiting = m_waiting.value(threadId, false);
    m_waiting.remove(threadId);
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex at = index(row, 0);
        if (at.data(Role::IsRoomRole).toBool() || at.data(Role::ThreadIdRole).toString() != threadId)
            continue;
        QList<int> roles;
        // Asks this model's own data(), so the text compared is exactly what a view would get.
        const QString subtitle = data(at, FleetSidebarRole::Subtitle).toString();
        const auto told = m_subtitles.constFind(threadId);
        // While a long reply streams in, its first line and age often stay the same; comparing
        // with the text announced last saves a repaint for each patch. After the cache is cleared,
        // the next notice announces the text in any case.
        if (told == m_subtitles.cend() || *told != subtitle) {
            m_subtitles.insert(threadId, subtitle);
            roles.append(FleetSidebarRole::Subtitle);
        }
        // Three things depend on waiting: the mark, its spoken description and the row's place.
        // When the last open card is answered, true turns to false and the row sinks below those
        // still waiting.
        if (computeWaiting(threadId) != wasWaiting)
            roles.append(
                {FleetSidebarRole::Waiting, Qt::AccessibleDescriptionRole, FleetSidebarRole::Placement});
        if (!roles.isEmpty())
            Q_EMIT dataChanged(at, at, roles);
    }
}

bool FleetSidebarTeammates::computeWaiting(const QString &threadId) const
{
    // The answer is cached because sorting asks for it at each comparison, and working it out may
    // walk a whole transcript. threadChanged() and resubscribe() remove entries that may no longer
    // hold.
    const auto known = m_waiting.constFind(threadId);
    if (known != m_waiting.cend())
        return *known;
    bool waiting = false;
    if (m_links) {
        // The same test as the session's pending cards: the newest unanswered, undismissed card.
        const QList<ZuzodozizOrir::Message> messages = m_links->transcript(threadId);
        // Walks from the newest message and stops at the first match. A card without a request id
        // does not count, and an unset dismissed flag means not dismissed.
        for (auto it = messages.crbegin(); it != messages.crend() && !waiting; ++it)
            waiting = it->card && it->card->requestId && !it->card->answered &&
                      !it->card->dismissed.value_or(false);
    }
    // A false answer is stored too, otherwise threads without a card would be searched again and
    // again.
    m_waiting.insert(threadId, waiting);
    return waiting;
}

void FleetSidebarTeammates::refreshSubtitles()
{
    // An age such as "5m" goes stale without any notice from the session, so the subtitles of all
    // rows are announced together and the texts told before are forgotten.
    m_subtitles.clear();
    // An empty model has no first or last row to name.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {FleetSidebarRole::Subtitle});
}

QVariant FleetSidebarTeammates::data(const QModelIndex &index, int role) const
{
    switch (role) {
    case FleetSidebarRole::Kind:
        // The record's roles are read from the base class, which passes them through from the
        // source, while roles made here go through this data().
        return int(QIdentityProxyModel::data(index, Role::IsRoomRole).toBool() ? FleetRowKind::room
                                                                               : FleetRowKind::teammate);
    case FleetSidebarRole::Waiting:
        // The room test comes first, so a room's transcript is never searched for cards.
        return !QIdentityProxyModel::data(index, Role::IsRoomRole).toBool() &&
               computeWaiting(QIdentityProxyModel::data(index, Role::ThreadIdRole).toString());
    case FleetSidebarRole::Subtitle:
    case Qt::ToolTipRole: {
        FleetStore *store = m_links ? m_links->fleetStore() : nullptr;
        if (!store || !m_sidebar || !index.isValid())
            return {};
        const auto &bots = store->fleet().bots;
        // The source row serves as an index into the store's fleet, so the source model must keep
        // its rows in the fleet's order. The range test below covers a moment when the two differ
        // in length.
        const int row = mapToSource(index).row();
        if (row < 0 || row >= bots.size())
            return {};
        return role == Qt::ToolTipRole ? FleetRowSubtitle::help(bots.at(row))
                                       : m_sidebar->subtitle(bots.at(row));
    }
    case Qt::AccessibleDescriptionRole: {
        // What the row's marks say to a screen reader.
        QStringList marks;
        // A pinned teammate that waits reads "Pinned, Approval needed"; a row without marks gives
        // an empty string.
        if (QIdentityProxyModel::data(index, Role::PinnedRole).toBool())
            marks.append(QStringLiteral("Pinned"));
        if (data(index, FleetSidebarRole::Waiting).toBool())
            marks.append(QStringLiteral("Approval needed"));
        if (QIdentityProxyModel::data(index, Role::UnreadRole).toBool())
            marks.append(QStringLiteral("New activity"));
        return marks.join(QStringLiteral(", "));
    }
    default:
        return QIdentityProxyModel::data(index, role);
    }
}

// ---- FleetSectionFilter -------------------------------------------------------------------------------

FleetSectionFilter::FleetSectionFilter(Section section, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_section(section)
{
    // A changed row is sorted and filtered again only when what places it changed: a new subtitle or dot
    // repaints the row where it is.
    setDynamicSortFilter(true);
    // No value is read under this role: lessThan() and filterAcceptsRow() read the real roles
    // themselves. Naming it here makes Qt sort and filter a row again only for a change that
    // carries it or carries no roles.
    setSortRole(FleetSidebarRole::Placement);
    setFilterRole(FleetSidebarRole::Placement);
    // A filter model keeps the source order until it is told to sort, so rooms stay in the fleet's
    // order.
    if (m_section != Section::rooms)
        sort(0);
}

void FleetSectionFilter::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    // The query decides which rows pass, not how they compare, so the order need not be worked out
    // again.
    invalidateFilter();
}

void FleetSectionFilter::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    invalidateFilter();
}

bool FleetSectionFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // Reads from the teammates model, before this filter's own data() changes the kind or the
    // hidden flag.
    const QModelIndex at = sourceModel()->index(sourceRow, 0, sourceParent);
    const bool room = at.data(Role::IsRoomRole).toBool();
    switch (m_section) {
    case Section::rooms:
        return room;
    case Section::hidden:
        // Empty during a search, because the fleet section then lists the hidden matches and each
        // would appear twice.
        return !room && m_open && m_query.isEmpty() && at.data(Role::HiddenRole).toBool();
    case Section::fleet:
        if (room)
            return false;
        // Without a search the fleet section takes exactly the teammates that the hidden section
        // would hold back.
        if (m_query.isEmpty())
            return !at.data(Role::HiddenRole).toBool();
        // Found by the search, hidden ones included.
        return at.data(Role::NameRole).toString().contains(m_query, Qt::CaseInsensitive) ||
               at.data(Role::TitleRole).toString().contains(m_query, Qt::CaseInsensitive);
    }
    return false;
}

bool FleetSectionFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (m_section == Section::fleet) {
        // Waiting outranks the pin, and the pin outranks the name: a waiting "Zoe" without a pin
        // comes before a pinned "Ada" who does not wait. The hidden section skips both tests and
        // goes by name alone.
        const bool leftWaits = left.data(FleetSidebarRole::Waiting).toBool();
        const bool rightWaits = right.data(FleetSidebarRole::Waiting).toBool();
        if (leftWaits != rightWaits)
            return leftWaits;
        const bool leftPinned = left.data(Role::PinnedRole).toBool();
        const bool rightPinned = right.data(Role::PinnedRole).toBool();
        if (leftPinned != rightPinned)
            return leftPinned;
    }
    const QString leftName = left.data(Role::NameRole).toString();
    const QString rightName = right.data(Role::NameRole).toString();
    // Asked in both directions, since two different strings can rank as equal; only when neither
    // comes first do the row numbers decide, which keeps the order steady.
    if (SidebarOrder::nameLess(leftName, rightName))
        return true;
    if (SidebarOrder::nameLess(rightName, leftName))
        return false;
    return left.row() < right.row(); // the fleet's order breaks ties
}

QVariant FleetSectionFilter::data(const QModelIndex &index, int role) const
{
    switch (role) {
    case FleetSidebarRole::Kind:
        // The rows come from the same teammates model as the fleet section, so the kind is
        // replaced here to tell a row under the hidden header from a shown one.
        if (m_section == Section::hidden)
            return int(FleetRowKind::hiddenTeammate);
        break;
    case Role::HiddenRole:
        // Found by the search, a hidden teammate is listed like the others (its menu offers to hide it).
        if (m_section == Section::fleet && !m_query.isEmpty())
            return false;
        break;
    default:
        break;
    }
    return QSortFilterProxyModel::data(index, role);
}

// ---- OtherDeviceRows ----------------------------------------------------------------------------------

void OtherDeviceRows::setEntries(const QList<ZuzodozizOrir::AccountBot> &entries)
{
    // A reset makes views drop their selection and scroll position, so an unchanged list must not
    // cause one.
    if (entries == m_entries)
        return;
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

int OtherDeviceRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant OtherDeviceRows::data(const QModelIndex &index, int role) const
{
    // An index kept from before a reset may point past the end of a shorter list.
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const auto &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Role::NameRole:
        return entry.name;
    case Qt::AccessibleTextRole:
        return SidebarCards::otherDeviceAccessibleName(entry.name);
    case Role::IdRole:
        return entry.botId;
    case Role::ColorRole:
        // An entry without an avatar gives an empty string, so the role always holds text.
        return entry.avatar.value_or(QString());
    case FleetSidebarRole::Subtitle:
        return ZuzodozizOrir::AccountRosterRules::modelLabel(entry).value_or(QString());
    case Qt::ToolTipRole:
        return QString(entry.name + QStringLiteral(" is on another of your devices. Open it there to chat."));
    case FleetSidebarRole::Kind:
        return int(FleetRowKind::otherDevice);
    default:
        return {};
    }
}

// ---- BotFileConflictRows -----------------------------------------------------------------------------

void BotFileConflictRows::setEntries(const QList<std::pair<QString, QString>> &idsAndNames)
{
    // refreshCards() passes the list again after each fleet change, mostly the same one, and an
    // equal list must not reset the rows.
    if (idsAndNames == m_entries)
        return;
    beginResetModel();
    m_entries = idsAndNames;
    endResetModel();
}

int BotFileConflictRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant BotFileConflictRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const auto &[id, name] = m_entries.at(index.row());
    switch (role) {
    case Role::IdRole:
        return id;
    case Qt::DisplayRole:
    case Role::NameRole:
        return name;
    case Qt::AccessibleTextRole:
        // The row prints the bare name, while a screen reader gets the whole sentence about the
        // conflict.
        return SidebarCards::conflictSentence(name);
    case FleetSidebarRole::Kind:
        return int(FleetRowKind::botFileConflict);
    default:
        return {};
    }
}

// ---- FleetSidebarRows ---------------------------------------------------------------------------------

FleetSidebarRows::FleetSidebarRows(FleetSidebarModel *sidebar, QObject *parent)
    : QConcatenateTablesProxyModel(parent)
    , m_links(sidebar->links())
    , m_sidebar(sidebar)
    , m_fleet(new FleetListModel(m_links ? m_links->fleetStore() : nullptr, this))
    , m_teammates(new FleetSidebarTeammates(m_links, sidebar, this))
    , m_fleetHeader(new SidebarLabelRow(FleetRowKind::header, QStringLiteral("Fleet"), true, this))
    , m_firstAgent(new SidebarLabelRow(FleetRowKind::firstAgent, QStringLiteral("Create your first agent"),
                                       false, this))
    , m_shown(new FleetSectionFilter(FleetSectionFilter::Section::fleet, this))
    , m_hiddenHeader(new SidebarLabelRow(FleetRowKind::hiddenHeader, QString(), false, this))
    , m_hidden(new FleetSectionFilter(FleetSectionFilter::Section::hidden, this))
    , m_rosterCard(new SidebarLabelRow(FleetRowKind::rosterCard, SidebarCards::rosterQuestion(), false, this))
    , m_conflictHeader(
          new SidebarLabelRow(FleetRowKind::header, QStringLiteral("Changed on two devices"), false, this))
    , m_conflicts(new BotFileConflictRows(this))
    , m_roomsHeader(new SidebarLabelRow(FleetRowKind::header, QStringLiteral("Rooms"), false, this))
    , m_rooms(new FleetSectionFilter(FleetSectionFilter::Section::rooms, this))
    , m_newRoom(new SidebarLabelRow(FleetRowKind::newRoom, QStringLiteral("New room"), false, this))
    , m_newAgent(new SidebarLabelRow(FleetRowKind::newAgent, QStringLiteral("New agent"), false, this))
    , m_otherHeader(
          new SidebarLabelRow(FleetRowKind::header, QStringLiteral("On your other devices"), false, this))
    , m_others(new OtherDeviceRows(this))
{
    // Setting the source resets the teammates model, and that reset makes it subscribe to the
    // threads of its rows.
    m_teammates->setSourceModel(m_fleet);
    // The three sections share one teammates model, so thread subscriptions and cached answers
    // exist once rather than per section.
    for (FleetSectionFilter *section : {m_shown, m_hidden, m_rooms})
        section->setSourceModel(m_teammates);
    // The order of this list is the order on screen, whatever the order of the members. Parts with
    // nothing to show stay joined and simply have no rows, so showing one later puts it in its
    // right place.
    for (QAbstractItemModel *part : std::initializer_list<QAbstractItemModel *>{
             m_rosterCard, m_conflictHeader, m_conflicts, m_fleetHeader, m_firstAgent, m_shown,
             m_hiddenHeader, m_hidden, m_roomsHeader, m_rooms, m_newRoom, m_newAgent, m_otherHeader,
             m_others})
        addSourceModel(part);
    // The first-agent row and the hidden count follow the fleet's rows and placements only.
    connect(m_fleet, &QAbstractItemModel::rowsInserted, this, &FleetSidebarRows::refreshLabels);
    connect(m_fleet, &QAbstractItemModel::rowsRemoved, this, &FleetSidebarRows::refreshLabels);
    connect(m_fleet, &QAbstractItemModel::modelReset, this, &FleetSidebarRows::refreshLabels);
    connect(m_fleet, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                // A new name or pin changes neither the hidden count nor the first-agent row, so
                // those changes are passed over.
                if (roles.isEmpty() || roles.contains(Role::HiddenRole))
                    refreshLabels();
            });
    if (m_links) {
        // Each refresh runs only for the flags it depends on. The cards follow fleet changes as
        // well, since a conflict row shows a name looked up among the teammates.
        connect(m_links, &SidebarLinks::changed, this, [this](SidebarLinks::Changes changes) {
            if (changes & SidebarLinks::AccountRosterChanged)
                refreshOtherDevices();
            if (changes & SidebarLinks::FleetChanged)
                refreshRooms();
            if (changes & (SidebarLinks::AccountRosterChanged | SidebarLinks::BotFileConflictsChanged |
                           SidebarLinks::FleetChanged | SidebarLinks::AccountChanged))
                refreshCards();
        });
    }
    // The connections above report only later changes, so each part is filled once by hand.
    m_teammates->refreshSubtitles();
    refreshLabels();
    refreshOtherDevices();
    refreshRooms();
    refreshCards();
}

void FleetSidebarRows::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    // The rooms filter gets no query, so rooms stay listed during a search. The two refreshes
    // below ask the sidebar model, which applies its own query; that query must therefore be set
    // before this call.
    m_shown->setQuery(query);
    m_hidden->setQuery(query);
    refreshLabels();
    refreshOtherDevices();
}

void FleetSidebarRows::setShowsHidden(bool shows)
{
    if (shows == m_showsHidden)
        return;
    m_showsHidden = shows;
    m_hiddenHeader->setExpanded(shows);
    // The header only turns its mark; the filter is what adds or removes the rows. The state is
    // kept through a search, so an open section is open again when the search ends.
    m_hidden->setOpen(shows);
}

void FleetSidebarRows::refreshLabels()
{
    FleetStore *store = m_links ? m_links->fleetStore() : nullptr;
    if (!store)
        return;
    qsizetype hidden = 0;
    // Counted from the store because the hidden filter has no rows while it is closed, and the
    // sidebar model's own count drops to 0 during a search.
    for (const auto &bot : store->fleet().bots)
        hidden += bot.hidden.value_or(false) ? 1 : 0;
    const bool searching = !m_query.isEmpty();
    m_firstAgent->setShown(m_sidebar && m_sidebar->showsFirstAgentRow());
    m_newAgent->setShown(m_sidebar && m_sidebar->showsNewAgentRow());
    // The text is set before the row is shown, so the header never appears with an old count.
    m_hiddenHeader->setText(QStringLiteral("Hidden (%1)").arg(hidden));
    m_hiddenHeader->setShown(!searching && hidden > 0);
    m_hiddenHeader->setExpanded(m_showsHidden);
}

void FleetSidebarRows::refreshOtherDevices()
{
    if (!m_sidebar)
        return;
    // The list is already narrowed by the search, so a search without matches takes the heading
    // away too.
    const QList<ZuzodozizOrir::AccountBot> entries = m_sidebar->otherDeviceBots();
    m_others->setEntries(entries);
    m_otherHeader->setShown(!entries.isEmpty());
}

void FleetSidebarRows::refreshRooms()
{
    FleetStore *store = m_links ? m_links->fleetStore() : nullptr;
    if (!store)
        return;
    const ZuzodozizOrir::Fleet &fleet = store->fleet();
    const bool shown = RoomHeaderRules::showsRoomsSection(fleet);
    // Heading and "New room" appear together. When a room cannot be created the row stays visible
    // but disabled.
    m_roomsHeader->setShown(shown);
    m_newRoom->setShown(shown);
    m_newRoom->setDisabled(!RoomHeaderRules::canCreateRoom(fleet));
}

void FleetSidebarRows::refreshCards()
{
    FleetStore *store = m_links ? m_links->fleetStore() : nullptr;
    if (!store)
        return;
    // A store was found above only through the links, so they are known to be present here.
    m_rosterCard->setShown(m_links->offersRosterUpload());
    QList<std::pair<QString, QString>> conflicts;
    for (const QString &id : m_links->botFileConflicts())
        conflicts.append({id, SidebarCards::conflictName(id, store->fleet().bots)});
    // One row per teammate: a list that names one twice shows it once.
    QSet<QString> seen;
    // The entries are visited in order and the first of each id is kept: a, b, a becomes a, b.
    conflicts.removeIf([&](const auto &entry) {
        const bool again = seen.contains(entry.first);
        seen.insert(entry.first);
        return again;
    });
    m_conflictHeader->setShown(!conflicts.isEmpty());
    m_conflicts->setEntries(conflicts);
}

// Rows shift whenever a part above them grows or shrinks, so a row is looked up afresh and its
// number should not be kept. For a kind that occurs more than once, such as a header, the topmost
// row is returned.
int FleetSidebarRows::rowOfKind(FleetRowKind kind) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (FleetRowKind(index(row, 0).data(FleetSidebarRole::Kind).toInt()) == kind)
            return row;
    }
    return -1;
}

int FleetSidebarRows::rowOfThread(const QString &threadId) const
{
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex at = index(row, 0);
        const auto kind = FleetRowKind(at.data(FleetSidebarRole::Kind).toInt());
        // Labels and the rows of other lists have no thread, and their missing value reads as an
        // empty string; without the kind test an empty thread id would match one of them. A hidden
        // teammate is found only while its section is open.
        if ((kind == FleetRowKind::teammate || kind == FleetRowKind::hiddenTeammate ||
             kind == FleetRowKind::room) &&
            at.data(Role::ThreadIdRole).toString() == threadId)
            return row;
    }
    return -1;
}

int FleetSidebarRows::rowOf(FleetRowKind kind, const QString &id) const
{
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex at = index(row, 0);
        // The id alone is not enough: a conflict row carries a teammate's id too, so the kind says
        // which of the two is meant.
        if (FleetRowKind(at.data(FleetSidebarRole::Kind).toInt()) == kind &&
            at.data(Role::IdRole).toString() == id)
            return row;
    }
    return -1;
}

} // namespace TarselMacCore

#include "moc_FleetSidebarRows.cpp"
