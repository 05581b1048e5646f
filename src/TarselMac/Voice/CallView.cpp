#include "TarselMac/Voice/CallView.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/Voice/CallController.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

CallView::CallView(CallController *call, QWidget *parent)
    : QDialog(parent)
    , m_call(call)
{
    setObjectName(QStringLiteral("callView"));
    setWindowTitle(QStringLiteral("Call"));
    setAccessibleName(QStringLiteral("Call with ") + call->bot().name);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(320, 300);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 24);
    column->setSpacing(14);
    auto *flower = new FlowerView(call->bot().color, false, -4, this);
    flower->setFixedSize(96, 96);
    flower->setAccessibleName(call->bot().name);
    column->addWidget(flower, 0, Qt::AlignHCenter);
    QLabel *name = ViewInk::styledLabel(call->bot().name, TextStyle::title3, this, QStringLiteral("name"));
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    column->addStretch(1);
    m_hangUp = new QPushButton(QStringLiteral("Hang up"), this);
    m_hangUp->setObjectName(QStringLiteral("call-hang-up"));
    m_hangUp->setAccessibleName(QStringLiteral("Hang up"));
    m_hangUp->setAutoDefault(false);
    column->addWidget(m_hangUp, 0, Qt::AlignHCenter);
    connect(m_hangUp, &QPushButton::clicked, this, [this] {
        if (m_call)
            m_call->hangUp();
        accept();
    });
}

} // namespace TarselMac
