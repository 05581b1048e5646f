#include "TarselMac/Window/TarselWindowRoot.h"

#include <QLabel>
#include <QVBoxLayout>

namespace TarselMac {

TarselWindowRoot::TarselWindowRoot(TarselMacLaunchMode mode, QWidget *parent)
    : QWidget(parent)
    , m_demoMode(opensDemo(mode))
{
    setObjectName(QStringLiteral("tarselWindowRoot"));
    setMinimumSize(minimumWidth, minimumHeight);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Tarsel"), this);
    title->setObjectName(QStringLiteral("windowRootTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSize(font.pointSize() * 2);
    title->setFont(font);
    layout->addStretch();
    layout->addWidget(title);
    layout->addStretch();
}

} // namespace TarselMac
