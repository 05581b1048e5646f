#pragma once

#include <QWidget>

class QComboBox;

namespace TarselMacCore {
class PrototypeModel;
}

namespace TarselMac {

// The demo's settings page: a theme picker that changes the application's appearance, and fixed rows that
// say what the demo cannot do, each with a status pill.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int pickerWidth = 130;

    explicit SettingsView(TarselMacCore::PrototypeModel *model, QWidget *parent = nullptr);

    QComboBox *themePicker() const { return m_picker; }

private:
    TarselMacCore::PrototypeModel *m_model;
    QComboBox *m_picker;
};

} // namespace TarselMac
