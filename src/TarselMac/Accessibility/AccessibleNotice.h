#pragma once

#include <QString>
#include <QWidget>

namespace TarselMac {

// A polite live region: what it is told is spoken once by a screen reader, without moving the focus (a
// finished reply, not every piece of it as it streams). To assistive tools it is a notification that
// appears each time it has something to say; it paints nothing and takes no input.
class AccessibleNotice : public QWidget {
    Q_OBJECT
public:
    explicit AccessibleNotice(QWidget *parent);

    void say(const QString &text);
    const QString &said() const { return m_said; }

Q_SIGNALS:
    // Each time it tells assistive tools something.
    void announced(const QString &text);

private:
    QString m_said;
};

} // namespace TarselMac
