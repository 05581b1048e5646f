/*
 * Supplies the shared building blocks of the account sections: titled groups, labels, buttons, a
 * device row, a keyed row list and a confirmation dialog. Most label and button helpers hand their
 * arguments on to PageKit. The keyed list lets a section redraw often without rebuilding its
 * widgets: it asks a factory for rows with new keys, and the section then rewrites the texts of
 * the rows it gets back. Widgets taken out are deleted through the event loop, so a click handler
 * may trigger their removal.
 */
#include "TarselMac/Settings/Account/AccountSectionKit.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace TarselMac::AccountSectionKit {

QGroupBox *group(const QString &title, const QString &objectName, QWidget *parent)
{
    auto *box = new QGroupBox(parent);
    box->setObjectName(objectName);
    setTitle(box, title);
    return box;
}

void setTitle(QGroupBox *box, const QString &title)
{
    // Doubling the ampersand makes "Data & recovery" into "Data && recovery", which the box paints
    // with a single one. The replacement works on a copy, so the accessible name below still gets
    // the title as written.
    box->setTitle(QString(title).replace(u'&', QStringLiteral("&&")));
    box->setAccessibleName(title);
}

QLabel *note(const QString &text, QWidget *parent, const QString &objectName, TextStyle style)
{
    return PageKit::secondaryLabel(text, style, parent, objectName);
}

QLabel *alert(const QString &text, QRgb color, QWidget *parent, const QString &objectName)
{
    // QColor built from a QRgb ignores its alpha, so the text is opaque.
    return PageKit::styledLabel(text, TextStyle::caption, parent, objectName, QColor(color),
                                PageKit::Wrap::yes);
}

QPushButton *button(const QString &title, const QString &objectName, QWidget *parent,
                    const QString &accessibleName)
{
    return PageKit::button(title, objectName, parent, accessibleName);
}

QWidget *labelledValue(const QString &label, const QString &value, const QString &objectName, QWidget *parent)
{
    return PageKit::labelledValue(label, value, objectName, parent);
}

// Empties the layout but leaves the layout itself in place for refilling. takeAt hands over
// ownership of the item and returns null once nothing is left, which ends the loop.
void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clear(inner);
        }
        // Deleting a widget's item does not delete the widget, which is already queued above. For
        // a nested layout the item is the layout itself, so its contents must be cleared first.
        delete item;
    }
}

DeviceRow::DeviceRow(const Names &names, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(names.row);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 3, 0, 3);
    line->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    m_name = ViewInk::styledLabel({}, TextStyle::body, this, names.name);
    QFont medium = m_name->font();
    medium.setWeight(QFont::Medium);
    m_name->setFont(medium);
    nameLine->addWidget(m_name);
    m_badge = note(Platform::PlatformWords::label(QStringLiteral("This Mac")), this, names.badge);
    m_badge->setWordWrap(false);
    nameLine->addWidget(m_badge);
    nameLine->addStretch(1);
    texts->addLayout(nameLine);
    m_detail = note({}, this);
    texts->addWidget(m_detail);
    line->addLayout(texts, 1);
    m_trailingNote = note({}, this);
    m_trailingNote->setWordWrap(false);
    m_trailingNote->hide();
    line->addWidget(m_trailingNote);
    // Made once and hidden until setAction supplies a title.
    m_action = button(QStringLiteral(" "), names.action, this);
    m_action->hide();
    line->addWidget(m_action);
}

void DeviceRow::setTexts(const QString &name, bool thisComputer, const QString &detail)
{
    m_name->setText(name);
    m_badge->setVisible(thisComputer);
    m_detail->setText(detail);
}

void DeviceRow::setAction(const QString &title, const QString &accessibleName, bool enabled)
{
    m_action->setVisible(!title.isEmpty());
    m_action->setText(title);
    m_action->setAccessibleName(accessibleName);
    m_action->setEnabled(enabled);
}

// Leaves the action button alone. A caller that wants only the note must also call setAction with
// an empty title.
void DeviceRow::setTrailingNote(const QString &text)
{
    m_trailingNote->setVisible(!text.isEmpty());
    m_trailingNote->setText(text);
}

KeyedRows::KeyedRows(QVBoxLayout *layout, int first)
    : m_layout(layout)
    , m_first(first)
{
}

// Works in two passes: rows whose keys are gone are dropped, then the keys are walked in order and
// each row is put in place. With first 0, rows a, b, c and new keys c, a, d: b is dropped, c moves
// from 1 to 0, a is then already at 1 and stays, and d is made and inserted at 2.
QList<QWidget *> KeyedRows::reconcile(const QStringList &keys,
                                      const std::function<QWidget *(const QString &)> &make)
{
    const QSet<QString> listed(keys.cbegin(), keys.cend());
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleted later, not now: the pressed button may be in this row.
        QWidget *gone = it.value();
        m_layout->removeWidget(gone);
        gone->hide();
        gone->setParent(nullptr); // out of the window at once, so nothing finds a stale row
        gone->deleteLater();
        it = m_rows.erase(it);
    }
    QList<QWidget *> ordered;
    QSet<QString> placed;
    for (const QString &key : keys) {
        if (placed.contains(key))
            continue;
        placed.insert(key);
        QWidget *row = m_rows.value(key);
        const bool created = !row;
        if (created) {
            row = make(key);
            m_rows.insert(key, row);
        }
        const int position = m_first + int(ordered.size());
        // The places before this one are already final. A new row has index -1, so it takes the
        // same path as a row that moved.
        if (m_layout->indexOf(row) != position) {
            m_layout->removeWidget(row);
            m_layout->insertWidget(position, row);
        }
        if (created)
            row->show();
        ordered.append(row);
    }
    return ordered;
}

QMessageBox *confirm(QWidget *parent, const QString &objectName, const QString &title, const QString &message,
                     const QString &confirmTitle, std::function<void()> onConfirm,
                     std::function<void()> onCancel)
{
    // The box is created on the heap because open() returns at once. It deletes itself on closing,
    // so a returned pointer is good only until then.
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent->window());
    box->setObjectName(objectName);
    box->setInformativeText(message);
    box->setTextFormat(Qt::PlainText);
    QPushButton *destructive = box->addButton(confirmTitle, QMessageBox::DestructiveRole);
    destructive->setObjectName(objectName + QStringLiteral("-confirm"));
    destructive->setAccessibleName(confirmTitle);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    cancel->setObjectName(objectName + QStringLiteral("-cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    // Return therefore picks Cancel, and confirming takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, destructive, onConfirm = std::move(onConfirm), onCancel = std::move(onCancel)] {
                         // The clicked button is compared by pointer, so closing the box in
                         // another way counts as a cancel.
                         if (box->clickedButton() == destructive) {
                             if (onConfirm)
                                 onConfirm();
                         } else if (onCancel) {
                             onCancel();
                         }
                     });
    box->open();
    return box;
}

} // namespace TarselMac::AccountSectionKit
