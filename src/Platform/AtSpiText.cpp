/*
 * Finds the object with the keyboard focus in other programs and reads or edits its text over the
 * accessibility bus. Focus events keep m_focused up to date; focused() checks that candidate with
 * its program and falls back to a bounded search. The caller passes the object it gets to the text
 * methods, which ask the program afresh and keep nothing. Requests block the calling thread for up
 * to callTimeoutMs apiece, so one public call can last several time-outs.
 */
#include "Platform/AtSpiText.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <atomic>

namespace Platform {

namespace {

const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString editableInterface = QStringLiteral("org.a11y.atspi.EditableText");
const QString eventInterface = QStringLiteral("org.a11y.atspi.Event.Object");

// Bits of an object's state set.
constexpr uint stateFocused = 12;
constexpr uint stateShowing = 25;
constexpr uint stateEditable = 7;

// The walk for an object focused before focus events were asked for stops after this many objects or this
// long: a desktop with large trees (a browser's page) must not stall the key press for long.
constexpr int searchLimit = 400;
// Checked between objects only, so the calls for the object in hand may run past it.
constexpr qint64 searchBudgetMs = 300;

// Decodes an array of (bus name, object path) pairs, the form in which GetChildren answers. A
// value that is not a raw D-Bus argument gives an empty list.
QList<AtSpiText::Object> objectList(const QVariant &value)
{
    QList<AtSpiText::Object> objects;
    if (!value.canConvert<QDBusArgument>())
        return objects;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        AtSpiText::Object object;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> object.service >> path;
        argument.endStructure();
        object.path = path.path();
        objects << object;
    }
    argument.endArray();
    return objects;
}

// The state set is a list of 32-bit words: state 12 is bit 12 of word 0 (mask 0x1000), and a state
// 40 would be bit 8 of word 1. A missing word counts as not set, so an unreadable value has no
// states.
bool hasState(const QVariant &value, uint state)
{
    QList<uint> words;
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> words;
    const int index = int(state / 32);
    return index < words.size() && (words.at(index) & (1u << (state % 32))) != 0;
}

// True only for a normal reply that carries something, so constFirst() may follow it. Errors,
// time-outs among them, fail here.
bool replyIs(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

} // namespace

AtSpiText::AtSpiText(QObject *parent)
    : QObject(parent)
{
    // Qt hands back the existing connection for a name in use, so with a shared name one
    // instance's destructor would close the bus of another.
    static std::atomic<int> counter{0};
    m_connectionName = QStringLiteral("tarsel-atspi-%1").arg(counter++);

    QDBusMessage address =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(address, QDBus::Block, callTimeoutMs);
    if (!replyIs(reply))
        return;
    m_bus = QDBusConnection::connectToBus(reply.arguments().constFirst().toString(), m_connectionName);
    if (!m_bus.isConnected())
        return;
    m_connected = true;
    // Empty service and path match every sender and object. The slot takes the whole message
    // because its sender and path are what name the object. It is connected before the
    // registration below, so that no event which that sets off is missed.
    m_bus.connect(QString(), QString(), eventInterface, QStringLiteral("StateChanged"), this,
                  SLOT(stateChanged(QDBusMessage)));
    // Toolkits send focus events only while some listener has asked the registry for them.
    QDBusMessage listen = QDBusMessage::createMethodCall(
        registryService, QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    listen << QStringLiteral("object:state-changed:focused") << QStringList() << QString();
    m_bus.call(listen, QDBus::Block, callTimeoutMs);
}

AtSpiText::~AtSpiText()
{
    if (m_connected)
        QDBusConnection::disconnectFromBus(m_connectionName);
}

// Keeps the last object that reported gaining focus. A loss counts only for that same object: if
// focus goes from A to B and B's gain arrives first, A's late loss must not wipe out B.
void AtSpiText::stateChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != QLatin1String("focused"))
        return;
    const Object object{message.service(), message.path()};
    if (arguments.at(1).toInt() == 1)
        m_focused = object;
    else if (m_focused == object)
        m_focused.reset();
}

// An error or a time-out comes back as an error message, so results have to pass replyIs before
// they are used.
QDBusMessage AtSpiText::call(const Object &object, const QString &interface, const QString &method,
                             const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(object.service, object.path, interface, method);
    message.setArguments(arguments);
    return m_bus.call(message, QDBus::Block, callTimeoutMs);
}

std::optional<QVariant> AtSpiText::property(const Object &object, const QString &interface,
                                            const QString &name)
{
    const QDBusMessage reply = call(object, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    if (!replyIs(reply))
        return std::nullopt;
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// Compares the process behind a bus name with this one. No answer also counts as own: a name whose
// owner is unknown, such as a program that has just quit, is skipped rather than called.
bool AtSpiText::isOwnProcess(const QString &service)
{
    // A blocking call into this very process would wait on its own event loop until the time-out.
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    message << service;
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, callTimeoutMs);
    return !replyIs(reply) ||
           reply.arguments().constFirst().toLongLong() == QCoreApplication::applicationPid();
}

// The remembered object must still report the focused state itself. If it does not, gives no
// answer or lies in this process, the search decides, and its result replaces the memory even when
// it is nothing.
std::optional<AtSpiText::Object> AtSpiText::focused()
{
    if (!m_connected)
        return std::nullopt;
    if (m_focused && !isOwnProcess(m_focused->service)) {
        const QDBusMessage state = call(*m_focused, accessibleInterface, QStringLiteral("GetState"), {});
        if (replyIs(state) && hasState(state.arguments().constFirst(), stateFocused))
            return m_focused;
    }
    m_focused = searchFocused();
    return m_focused;
}

// Breadth-first walk from the registry's root, whose children are the running programs. Taking
// from the front and appending children at the back goes level by level through the programs, so
// one deep tree does not use up the limits before the others get a turn.
std::optional<AtSpiText::Object> AtSpiText::searchFocused()
{
    const QDBusMessage apps =
        call({registryService, rootPath}, accessibleInterface, QStringLiteral("GetChildren"), {});
    if (!replyIs(apps))
        return std::nullopt;
    QList<Object> pending;
    for (const Object &app : objectList(apps.arguments().constFirst())) {
        if (!isOwnProcess(app.service))
            pending << app;
    }
    int visited = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (!pending.isEmpty() && visited < searchLimit && elapsed.elapsed() < searchBudgetMs) {
        const Object object = pending.takeFirst();
        ++visited;
        const QDBusMessage state = call(object, accessibleInterface, QStringLiteral("GetState"), {});
        if (!replyIs(state))
            continue;
        const QVariant states = state.arguments().constFirst();
        if (hasState(states, stateFocused))
            return object;
        // Only what is on screen can hold the focus; an application's root is never "showing".
        if (object.path != rootPath && !hasState(states, stateShowing))
            continue;
        const QDBusMessage children = call(object, accessibleInterface, QStringLiteral("GetChildren"), {});
        if (replyIs(children))
            pending << objectList(children.arguments().constFirst());
    }
    return std::nullopt;
}

// The name is held by the program's root object, so the object's own path gives way to rootPath.
QString AtSpiText::applicationName(const Object &object)
{
    if (!m_connected)
        return {};
    return property({object.service, rootPath}, accessibleInterface, QStringLiteral("Name"))
        .value_or(QVariant())
        .toString();
}

// An empty string says that the place is the start of the field; nothing says that it could not be
// read.
std::optional<QString> AtSpiText::textBeforeCaret(const Object &object)
{
    if (!m_connected)
        return std::nullopt;
    // The words go where the selection starts, so that is the place whose character counts.
    std::optional<int> place = selectionStart(object);
    if (!place) {
        const std::optional<QVariant> caret = property(object, textInterface, QStringLiteral("CaretOffset"));
        if (!caret)
            return std::nullopt;
        place = caret->toInt();
    }
    const int offset = *place;
    if (offset < 0)
        return std::nullopt;
    if (offset == 0)
        return QString();
    const QDBusMessage text = call(object, textInterface, QStringLiteral("GetText"), {offset - 1, offset});
    if (!replyIs(text))
        return std::nullopt;
    const QString before = text.arguments().constFirst().toString();
    // The offset is above 0 here, so an empty answer is a failed read and not the start of the
    // field.
    return before.isEmpty() ? std::nullopt : std::optional<QString>(before.right(1));
}

// Looks at the first selection only. Its ends may come in either order, so the lower one is the
// start: 8 and 3 give 3. On nothing, the caller falls back to the caret.
std::optional<int> AtSpiText::selectionStart(const Object &object)
{
    const QDBusMessage selections = call(object, textInterface, QStringLiteral("GetNSelections"), {});
    if (!replyIs(selections) || selections.arguments().constFirst().toInt() <= 0)
        return std::nullopt;
    const QDBusMessage range = call(object, textInterface, QStringLiteral("GetSelection"), {0});
    if (!replyIs(range) || range.arguments().size() < 2)
        return std::nullopt;
    return std::min(range.arguments().at(0).toInt(), range.arguments().at(1).toInt());
}

// Deletes the selected range, then inserts at its start. That position is read before the
// deletion, so it does not depend on where the program leaves its caret afterwards. An empty
// selection has nothing to delete but still gives the place.
bool AtSpiText::replaceSelection(const Object &object, const QString &text)
{
    if (!m_connected || text.isEmpty())
        return false;
    const QDBusMessage state = call(object, accessibleInterface, QStringLiteral("GetState"), {});
    if (!replyIs(state) || !hasState(state.arguments().constFirst(), stateEditable))
        return false;
    std::optional<int> position;
    const QDBusMessage selections = call(object, textInterface, QStringLiteral("GetNSelections"), {});
    if (replyIs(selections) && selections.arguments().constFirst().toInt() > 0) {
        const QDBusMessage range = call(object, textInterface, QStringLiteral("GetSelection"), {0});
        if (replyIs(range) && range.arguments().size() >= 2) {
            const int start = std::min(range.arguments().at(0).toInt(), range.arguments().at(1).toInt());
            const int end = std::max(range.arguments().at(0).toInt(), range.arguments().at(1).toInt());
            if (start != end) {
                const QDBusMessage removed =
                    call(object, editableInterface, QStringLiteral("DeleteText"), {start, end});
                // If the program refuses the deletion, inserting would leave the old words beside
                // the new ones.
                if (!replyIs(removed) || !removed.arguments().constFirst().toBool())
                    return false;
            }
            position = start;
        }
    }
    if (!position) {
        const std::optional<QVariant> caret = property(object, textInterface, QStringLiteral("CaretOffset"));
        if (!caret || caret->toInt() < 0)
            return false;
        position = caret->toInt();
    }
    // The length that goes with the text is counted as the toolkit reads it: Qt in UTF-16 units, the
    // others (ATK's bridge) in UTF-8 bytes.
    const QString toolkit = property({object.service, rootPath}, QStringLiteral("org.a11y.atspi.Application"),
                                     QStringLiteral("ToolkitName"))
                                .value_or(QVariant())
                                .toString();
    // For "é!" this is 2 with Qt and 3 elsewhere, since é takes two bytes in UTF-8. An unreadable
    // toolkit name is empty and gets the byte count.
    const int length = toolkit.compare(QLatin1String("Qt"), Qt::CaseInsensitive) == 0
                           ? int(text.size())
                           : int(text.toUtf8().size());
    const QDBusMessage inserted =
        call(object, editableInterface, QStringLiteral("InsertText"), {*position, text, length});
    return replyIs(inserted) && inserted.arguments().constFirst().toBool();
}

} // namespace Platform

#include "moc_AtSpiText.cpp"
