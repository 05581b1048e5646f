#include "TarselMac/Settings/FoundOnThisComputerView.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
using Platform::PlatformWords::local;

namespace {

QLabel *plainLabel(const QString &text, QWidget *parent, const QString &name)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setObjectName(name);
    return label;
}

void inkAs(QLabel *label, const QColor &colour, bool small = true)
{
    label->setStyleSheet(QStringLiteral("color: %1;%2")
                             .arg(colour.name(), small ? QStringLiteral(" font-size: 11px;") : QString()));
}

} // namespace

FoundOnThisComputerView::FoundOnThisComputerView(FoundOnThisComputer *found, QWidget *parent)
    : QWidget(parent)
    , m_found(found)
{
    setObjectName(QStringLiteral("native-found-on-this-mac"));
    setAccessibleName(local(QStringLiteral("Found on this Mac")));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    auto *title =
        plainLabel(local(QStringLiteral("Found on this Mac")), this, QStringLiteral("native-found-title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title, 1);
    m_lookAgain = new QPushButton(this);
    m_lookAgain->setObjectName(QStringLiteral("native-found-look-again"));
    header->addWidget(m_lookAgain);
    column->addLayout(header);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("native-found-progress"));
    m_progress->setAccessibleName(local(QStringLiteral("Looking on this Mac")));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(120);
    column->addWidget(m_progress);
    m_rowsHolder = new QWidget(this);
    m_rows = new QVBoxLayout(m_rowsHolder);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);
    column->addWidget(m_rowsHolder);
    m_message = plainLabel(QString(), this, QStringLiteral("native-found-message"));
    column->addWidget(m_message);

    connect(m_lookAgain, &QPushButton::clicked, this, [this] {
        if (m_found)
            m_found->scanThisComputer();
    });
    connect(found, &FoundOnThisComputer::changed, this, &FoundOnThisComputerView::refresh);
    refresh();
}

void FoundOnThisComputerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Q_EMIT visibilityChanged(true);
    if (m_found)
        m_found->setShown(true);
}

void FoundOnThisComputerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    Q_EMIT visibilityChanged(false);
    if (m_found)
        m_found->setShown(false);
}

void FoundOnThisComputerView::refresh()
{
    if (!m_found)
        return;
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    const bool looking = m_found->looking();
    m_lookAgain->setText(looking ? QStringLiteral("Looking\u2026") : QStringLiteral("Look again"));
    m_lookAgain->setAccessibleName(m_lookAgain->text());
    m_lookAgain->setEnabled(m_found->canLookAgain());
    const std::optional<MachineProviderScan> &scan = m_found->machineScan();
    m_progress->setVisible(!scan && looking);

    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    if (scan) {
        if (scan->engines.isEmpty() && scan->environmentKeys.isEmpty()) {
            auto *none = plainLabel(
                QStringLiteral("No Claude Code, Codex, Gemini CLI, Grok CLI or OpenCode install was found."),
                m_rowsHolder, QStringLiteral("native-found-none"));
            inkAs(none, secondary);
            m_rows->addWidget(none);
        }
        for (const DetectedCLIEngine &engine : scan->engines)
            m_rows->addWidget(engineRow(engine));
        if (!scan->environmentKeys.isEmpty()) {
            QStringList names;
            for (const DetectedEnvironmentKey &key : scan->environmentKeys)
                names << key.name;
            auto *keys = plainLabel(
                QStringLiteral("Keys set in your shell: ") + names.join(QStringLiteral(", ")) +
                    QStringLiteral(". Tarsel never reads them; paste a key above to use that provider."),
                m_rowsHolder, QStringLiteral("native-found-keys"));
            inkAs(keys, secondary);
            m_rows->addWidget(keys);
        }
        if (!scan->engines.isEmpty() && !m_found->offered()) {
            auto *remote = plainLabel(
                local(QStringLiteral("These engines can be used when your Tarsel server runs on this Mac.")),
                m_rowsHolder, QStringLiteral("native-found-remote"));
            inkAs(remote, secondary);
            m_rows->addWidget(remote);
        }
    }

    // The outcome of a "Use": the section's sentence, red when it failed.
    const NativeModelProvidersSection *section = m_found->section();
    const bool shows = section && m_found->ownsMessage() && section->message() && !section->busy();
    m_message->setVisible(shows);
    if (shows) {
        m_message->setText(*section->message());
        inkAs(m_message,
              section->messageIsError() ? TarselAppearance::errorInk().resolve(this)
                                        : TarselAppearance::secondaryInk().resolve(this),
              false);
    }
}

QWidget *FoundOnThisComputerView::engineRow(const DetectedCLIEngine &engine)
{
    const QString name = DetectedCLIEngine::displayName(engine.kind);
    auto *row = new QWidget(m_rowsHolder);
    row->setObjectName(QStringLiteral("native-found-engine-") + engine.id());
    row->setAccessibleName(name);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(plainLabel(name, row, QStringLiteral("native-found-engine-name")));
    auto *detail = new QLabel(row);
    detail->setObjectName(QStringLiteral("native-found-engine-detail"));
    detail->setTextFormat(Qt::PlainText);
    const QString text = FoundOnThisComputer::engineDetail(engine);
    detail->setText(detail->fontMetrics().elidedText(text, Qt::ElideMiddle, 460));
    detail->setToolTip(text);
    // Only the drawing is shortened: a screen reader reads the whole detail, the program's path included.
    detail->setAccessibleName(text);
    inkAs(detail, TarselAppearance::secondaryInk().resolve(this));
    column->addWidget(detail);
    line->addLayout(column, 1);
    if (m_found->isReady(engine.kind)) {
        auto *ready = plainLabel(QStringLiteral("Ready"), row, QStringLiteral("native-found-engine-ready"));
        inkAs(ready, QColor(0x2E, 0x9E, 0x44));
        line->addWidget(ready);
    } else if (m_found->offered()) {
        auto *use = new QPushButton(
            m_found->isUsing(engine.kind) ? QStringLiteral("Checking\u2026") : QStringLiteral("Use"), row);
        use->setObjectName(QStringLiteral("native-found-engine-use"));
        use->setAccessibleName(QStringLiteral("Use ") + name);
        use->setEnabled(m_found->canUse());
        connect(use, &QPushButton::clicked, this, [this, engine] {
            if (m_found)
                m_found->useEngine(engine);
        });
        line->addWidget(use);
    }
    return row;
}

} // namespace TarselMac

#include "moc_FoundOnThisComputerView.cpp"
