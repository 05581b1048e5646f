#pragma once

#include "TarselMacCore/Shell/WorkbenchInspectorTab.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QShortcut;
class QSplitter;
class QVariantAnimation;

namespace TarselMac {

namespace WorkbenchLayout {
// The font of the inspector's tab titles and the command field's placeholder, made once.
const QFont &chromeFont();
} // namespace WorkbenchLayout

// The three-pane workbench: a command bar (the palette field and one button per inspector pane) over a
// split of the rail, the centre and, while one is open, the inspector pane with its tab strip. The panes
// keep their width limits however the dividers are dragged. Opening and closing the inspector slides it in
// from the trailing edge on a spring, or shows it in place when motion is reduced.
class WorkbenchFrame : public QWidget {
    Q_OBJECT
    // Read by the panes' moving children (a transcript's tool steps) through the frame around them.
    Q_PROPERTY(bool reducesMotion READ reducesMotion)
public:
    using Tab = TarselMacCore::WorkbenchInspectorTab;

    static constexpr int railMinimum = 200;
    static constexpr int railIdeal = 240;
    static constexpr int railMaximum = 360;
    static constexpr int centerMinimum = 380;
    static constexpr int inspectorMinimum = 280;
    static constexpr int inspectorIdeal = 340;
    static constexpr int inspectorMaximum = 560;
    // The inspector's spring.
    static constexpr double springResponse = 0.18;
    static constexpr double springDamping = 0.85;

    struct Panes {
        QWidget *rail = nullptr;
        QWidget *center = nullptr;
        // The content of an open pane, made afresh whenever the pane opens or switches tab.
        std::function<QWidget *(Tab, QWidget *parent)> inspectorContent;
        std::function<void()> onPalette;
    };

    // `inspector`: the pane open at first (the shell keeps it across layouts). `reduceMotion` is read at
    // each change; none reads as motion allowed.
    WorkbenchFrame(Panes panes, std::optional<Tab> inspector, std::function<bool()> reduceMotion,
                   QWidget *parent = nullptr);

    std::optional<Tab> inspector() const { return m_inspector; }
    void setInspector(std::optional<Tab> tab);

    QSplitter *split() const { return m_split; }
    // The open pane (also while it slides out), and what it shows now.
    QWidget *inspectorPane() const { return m_pane; }
    QWidget *inspectorContent() const { return m_content; }
    bool isSliding() const;
    // Whether motion is reduced now.
    bool reducesMotion() const { return m_reduceMotion && m_reduceMotion(); }
    QAbstractButton *paletteField() const { return m_paletteField; }
    QAbstractButton *inspectorButton(Tab tab) const;

Q_SIGNALS:
    // The open pane changed (opened, switched, closed).
    void inspectorChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeCommandBar();
    QWidget *makePane(Tab tab);
    void rebuildPane(Tab tab);
    void refreshButtons();
    void slide(bool opening);
    void finishSlide();
    void setInspectorWidth(int width);
    void adoptShortcut();

    Panes m_panes;
    std::optional<Tab> m_inspector;
    std::function<bool()> m_reduceMotion;
    QSplitter *m_split = nullptr;
    QAbstractButton *m_paletteField = nullptr;
    QList<QAbstractButton *> m_inspectorButtons;
    QShortcut *m_paletteShortcut = nullptr;
    QPointer<QWidget> m_pane;
    QPointer<QWidget> m_content;
    QList<QAbstractButton *> m_tabButtons;
    QPointer<QVariantAnimation> m_slide;
    bool m_closing = false;
    // The inspector's width when it last rested, which a new pane opens at.
    int m_inspectorWidth = inspectorIdeal;
};

} // namespace TarselMac
