#pragma once

#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace TarselMac {

// Where to save a copy: the platform's save dialog, behind an interface so that tests choose for the user.
class SavePanel {
public:
    virtual ~SavePanel() = default;
    // The chosen path, or nothing when the user cancelled. `suggested` is the path the dialog starts at.
    virtual std::optional<QString> chooseDestination(QWidget *parent, const QString &suggested) = 0;

    // A QFileDialog, modal to the window.
    static std::shared_ptr<SavePanel> system();
};

} // namespace TarselMac
