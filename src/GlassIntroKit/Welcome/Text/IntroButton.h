#pragma once

#include <QPushButton>

class QShortcut;

namespace GlassIntroKit {

// The welcome's buttons: a translucent glass capsule, or a bordered solid one when transparency is
// reduced. As the default action it answers to Return (and Enter) anywhere in the window.
class IntroButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 160;

    IntroButton(const QString &label, bool reducesTransparency, QWidget *parent = nullptr);

    void setDefaultAction(bool on);
    bool isDefaultAction() const;
    bool reducesTransparency() const { return m_reducesTransparency; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_reducesTransparency;
    QShortcut *m_return;
    QShortcut *m_enter;
};

} // namespace GlassIntroKit
