#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QVariantAnimation;

namespace TarselMac {

// One step a teammate took with a tool, in the workbench's compact form: a single monospaced line with
// whether it succeeded, which opens to the step's detail when there is one. The line is one button (the
// whole row is its hit area), disabled when there is nothing to open. Opening and closing run on a short
// spring, or happen at once when motion is reduced. Each row starts closed.
class WorkbenchToolRow : public QWidget {
    Q_OBJECT
public:
    static constexpr double springResponse = 0.15;
    static constexpr double springDamping = 0.85;
    // How far the detail sits in from the row's leading edge, under the title.
    static constexpr int detailIndent = 26;

    // `reduceMotion` is read at each toggle; none reads as motion allowed.
    WorkbenchToolRow(const QString &title, std::optional<QString> detail, bool ok,
                     std::function<bool()> reduceMotion = {}, QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    const std::optional<QString> &detail() const { return m_detail; }
    bool ok() const { return m_ok; }
    bool isExpanded() const { return m_expanded; }
    // `animated` false opens or closes at once whatever the motion setting (a row drawn for a list
    // shows its kept state, it does not move to it).
    void setExpanded(bool expanded, bool animated = true);
    // How far the detail is revealed: 0 closed, 1 open (a spring may pass 1 for a moment).
    double reveal() const { return m_reveal; }
    bool isAnimating() const;

    QAbstractButton *toggle() const { return m_toggle; }
    // The detail's text; none for a row without detail.
    QLabel *detailLabel() const { return m_detailLabel; }

Q_SIGNALS:
    // The person opened or closed the detail (also from setExpanded).
    void expandedChanged(bool expanded);
    // The detail's height moved (each step of the spring, and its end).
    void revealChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setReveal(double reveal);
    void applyInk();
    void refreshAccessibleText();

    QString m_title;
    std::optional<QString> m_detail;
    bool m_ok;
    std::function<bool()> m_reduceMotion;
    bool m_expanded = false;
    double m_reveal = 0;
    QAbstractButton *m_toggle;
    QLabel *m_detailLabel = nullptr;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace TarselMac
