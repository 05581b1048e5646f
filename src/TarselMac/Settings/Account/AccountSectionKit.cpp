#include "TarselMac/Settings/Account/AccountSectionKit.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac::AccountSectionKit {

QGroupBox *group(const QString &title, const QString &objectName, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(objectName);
    box->setAccessibleName(title);
    return box;
}

QLabel *note(const QString &text, QWidget *parent, const QString &objectName, TextStyle style)
{
    QLabel *label = ViewInk::styledLabel(text, style, parent, objectName);
    ViewInk::setInk(label, TarselAppearance::secondaryInk().resolve(parent));
    label->setWordWrap(true);
    return label;
}

QLabel *alert(const QString &text, QRgb color, QWidget *parent, const QString &objectName)
{
    QLabel *label = ViewInk::styledLabel(text, TextStyle::caption, parent, objectName);
    ViewInk::setInk(label, QColor(color));
    label->setWordWrap(true);
    return label;
}

QPushButton *button(const QString &title, const QString &objectName, QWidget *parent,
                    const QString &accessibleName)
{
    auto *pushButton = new QPushButton(title, parent);
    pushButton->setObjectName(objectName);
    pushButton->setAccessibleName(accessibleName.isEmpty() ? title : accessibleName);
    return pushButton;
}

QWidget *labelledValue(const QString &label, const QString &value, const QString &objectName, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(ViewInk::styledLabel(label, TextStyle::body, row));
    line->addStretch(1);
    QLabel *shown = ViewInk::styledLabel(value, TextStyle::body, row, objectName);
    shown->setAccessibleName(label + QStringLiteral(": ") + value);
    line->addWidget(shown);
    return row;
}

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
        delete item;
    }
}

QMessageBox *confirm(QWidget *parent, const QString &objectName, const QString &title, const QString &message,
                     const QString &confirmTitle, std::function<void()> onConfirm,
                     std::function<void()> onCancel)
{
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
    box->setDefaultButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, destructive, onConfirm = std::move(onConfirm), onCancel = std::move(onCancel)] {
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
