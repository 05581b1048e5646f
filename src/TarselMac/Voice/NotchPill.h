#pragma once

#include <QWidget>

class QVBoxLayout;

namespace TarselMacCore {
class NotchPanelModel;
}

namespace TarselMac {

// The pill at the top centre of the primary screen, 6 px below its available area's top: a coloured dot and
// the board's headline; a click unfolds the first tasks, and a click on one opens it in the hosted bot. It
// never takes the keyboard and is shown exactly while the model says so.
class NotchPill : public QWidget {
    Q_OBJECT
public:
    static constexpr int topGap = 6;
    static constexpr int expandedWidth = 300;

    explicit NotchPill(TarselMacCore::NotchPanelModel *model, QWidget *parent = nullptr);

    // Shows the model's state: rebuilt, resized and placed, or hidden.
    void present();

protected:
    void paintEvent(QPaintEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void rebuild();

    TarselMacCore::NotchPanelModel *m_model;
    QVBoxLayout *m_content;
};

} // namespace TarselMac
