#pragma once

#include <QDialog>
#include <QHash>

#include <functional>

class QCheckBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace TarselMacCore {
class PrototypeModel;
struct PlanBlock;
} // namespace TarselMacCore

namespace TarselMac {

// The sheet in which the sample plan is looked over before it is "approved". Ticks and start times change
// the demo model's plan at once and stay whatever way the sheet closes; approving only writes true to the
// Today page's flag. It keeps no state of its own.
class ReviewSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;
    using WriteApproved = std::function<void(bool)>;

    ReviewSheet(TarselMacCore::PrototypeModel *model, WriteApproved writeApproved, QWidget *parent = nullptr);

    QCheckBox *includeBox(int blockId) const { return m_include.value(blockId); }
    QLineEdit *startField(int blockId) const { return m_start.value(blockId); }
    QPushButton *approveButton() const { return m_approve; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QHBoxLayout *titleRow();
    QHBoxLayout *blockRow(const TarselMacCore::PlanBlock &block);
    QHBoxLayout *buttonRow();
    void refresh();

    TarselMacCore::PrototypeModel *m_model;
    WriteApproved m_writeApproved;
    QHash<int, QCheckBox *> m_include;
    QHash<int, QLineEdit *> m_start;
    QPushButton *m_approve = nullptr;
};

} // namespace TarselMac
