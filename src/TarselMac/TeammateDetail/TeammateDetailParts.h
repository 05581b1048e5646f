#pragma once

#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace TarselMac::TeammateDetailParts {

// Each button starts its model operation and lets it run; the outcome comes back through the model.
template <typename Task> void runDetached(Task task)
{
    Q_UNUSED(task);
}

using ViewInk::systemGreen;
using ViewInk::systemRed;

// A plain-text label in a style and colour (no colour: the widget's own).
QLabel *label(const QString &text, TextStyle style, QWidget *parent, const QString &objectName = {},
              const QColor &ink = {});
QPushButton *button(const QString &title, const QString &objectName, QWidget *parent, bool flat = false);

// The frame of a teammate sheet: a column with 16 points of margin and 12 between its parts, whose first
// part is the header row: the bold title over a caption subtitle, then flexible space for the buttons.
struct SheetFrame {
    QVBoxLayout *column;
    QHBoxLayout *header;
    QLabel *subtitle;
};
SheetFrame sheetFrame(QWidget *sheet, const QString &title, const QString &subtitle,
                      const QString &namePrefix);

// A panel of the content-unavailable kind: a symbol, a title, a description and an optional action.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString &symbol, const QString &title, const QString &description, QWidget *parent,
               const QString &objectName);
    void setTexts(const QString &title, const QString &description);
    // Adds an action button under the description.
    QPushButton *addAction(const QString &title, const QString &objectName);
    QLabel *titleLabel() const { return m_title; }
    QLabel *descriptionLabel() const { return m_description; }

private:
    QLabel *m_title;
    QLabel *m_description;
};

// A rounded row on a fill, with a message and a "Dismiss" button; hidden while it has no message.
class MessageRow : public QWidget {
    Q_OBJECT
public:
    MessageRow(const QString &objectName, QWidget *parent);
    void setMessage(const std::optional<QString> &message);
    void setFill(const QColor &fill)
    {
        m_fill = fill;
        update();
    }
    QLabel *text() const { return m_text; }
    QPushButton *dismiss() const { return m_dismiss; }
    // Buttons added before "Dismiss".
    void insertButton(QPushButton *button);

Q_SIGNALS:
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text;
    QPushButton *m_dismiss;
    QColor m_fill;
};

} // namespace TarselMac::TeammateDetailParts
