#pragma once

#include "TarselMacCore/Demo/PrototypeTypes.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace TarselMacCore {
class PrototypeModel;
}

namespace TarselMac {

// The demo's browser page: a drawn sample page in a window-like frame and one button that hands the
// browser between the teammate and the user. Nothing is loaded; who drives is the demo model's.
class BrowserPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr auto sampleAddress = "https://launch.tarsel.example/brief";
    static constexpr auto headline = "A LITTLE HELP.\nA LOT MORE POSSIBILITY.";

    struct Status {
        QString symbol;
        QString text;
        QString buttonTitle;
    };
    static Status status(TarselMacCore::BrowserControl control);

    explicit BrowserPanelView(TarselMacCore::PrototypeModel *model, QWidget *parent = nullptr);

    QPushButton *takeoverButton() const { return m_button; }
    QLabel *statusText() const { return m_statusText; }

private:
    QWidget *titleBar();
    QWidget *addressBar();
    QScrollArea *samplePage();
    QVBoxLayout *sampleRows(QWidget *page);
    QWidget *statusBar();
    void refresh();

    TarselMacCore::PrototypeModel *m_model;
    QLabel *m_statusSymbol = nullptr;
    QLabel *m_statusText = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace TarselMac
