#pragma once

#include <QGroupBox>
#include <QPointer>

class QChartView;
class QLabel;
class QProgressBar;
class QShowEvent;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace TarselMacCore {
class UsageModel;
struct UsageReport;
} // namespace TarselMacCore

namespace TarselMac {

// The "Usage" section of the Account tab over the pane's usage store: the settled turns, total tokens and
// reported cost, a bar chart of the last 14 days' tokens, a line per teammate with its flower and a total
// line, and the sentence that says what the costs are. The header's refresh reloads; the report (or the
// failure) stays on screen until the next answer replaces it.
class UsageSettingsSection : public QGroupBox {
    Q_OBJECT
public:
    explicit UsageSettingsSection(TarselMacCore::UsageModel *model, QWidget *parent = nullptr);

    static QString chartName(); // "Tokens, last 14 days, by the day each task started"

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void load();
    QWidget *reportView(const TarselMacCore::UsageReport &report);
    QWidget *figures(const TarselMacCore::UsageReport &report, QWidget *view);
    QChartView *chart(const TarselMacCore::UsageReport &report, QWidget *view);
    QWidget *table(const TarselMacCore::UsageReport &report, QWidget *view);

    QPointer<TarselMacCore::UsageModel> m_model;
    QVBoxLayout *m_content = nullptr;
    QProgressBar *m_loading = nullptr;
    QWidget *m_failed = nullptr;
    QLabel *m_failure = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_report = nullptr;
    bool m_shownBefore = false;
};

} // namespace TarselMac
