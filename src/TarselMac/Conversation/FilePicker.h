#pragma once

#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace TarselMac {

// Asks the user for files to attach. `done` gets the chosen paths, or nothing when the picker was
// cancelled or failed; it is called at most once.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    virtual void pickFiles(QWidget *parent, std::function<void(std::optional<QStringList>)> done) = 0;
};

// The desktop's open dialog: any kind of file, several at once.
class DialogFilePicker : public FilePicker {
public:
    void pickFiles(QWidget *parent, std::function<void(std::optional<QStringList>)> done) override;
};

} // namespace TarselMac
