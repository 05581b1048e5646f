#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class QDBusMessage;

namespace Platform {

// The focused text field of any program, read and typed into through the desktop's accessibility bus
// (AT-SPI over D-Bus). Focus is followed through the toolkits' "object:state-changed:focused" events,
// which they send only once a listener is registered with the registry; an object focused before that is
// found by a bounded walk down the desktop's tree. It works wherever programs expose their text on that
// bus, X11 and Wayland alike.
class AtSpiText : public QObject {
    Q_OBJECT
public:
    // One accessible object: the bus name of its program and its path there.
    struct Object {
        QString service;
        QString path;
        bool operator==(const Object &) const = default;
    };

    // Connects to the session's accessibility bus (its address from org.a11y.Bus on the session bus) and
    // starts following focus. Nothing works when the bus is off: check isConnected().
    explicit AtSpiText(QObject *parent = nullptr);
    ~AtSpiText() override;

    bool isConnected() const { return m_connected; }

    // The object that has the keyboard focus now; nothing when none is known.
    std::optional<Object> focused();
    // The name of the program that `object` belongs to; empty when it has none.
    QString applicationName(const Object &object);
    // The character just before the caret: empty at the start of the field, nothing when the object has
    // no readable text.
    std::optional<QString> textBeforeCaret(const Object &object);
    // Replaces the object's selection with `text` (or inserts at its caret); false when it is not editable
    // text or refuses.
    bool replaceSelection(const Object &object, const QString &text);

    // How long one call to another program may take: a program that hangs must not hang this one.
    static constexpr int callTimeoutMs = 800;

private Q_SLOTS:
    void stateChanged(const QDBusMessage &message);

private:
    QDBusMessage call(const Object &object, const QString &interface, const QString &method,
                      const QVariantList &arguments);
    std::optional<QVariant> property(const Object &object, const QString &interface, const QString &name);
    bool isOwnProcess(const QString &service);
    std::optional<Object> searchFocused();
    std::optional<int> selectionStart(const Object &object);

    QString m_connectionName;
    QDBusConnection m_bus{QString()};
    bool m_connected = false;
    std::optional<Object> m_focused;
};

} // namespace Platform
