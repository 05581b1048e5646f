#pragma once

#include <QObject>
#include <QWidget>

namespace TarselMac {

// Decides when the first-run welcome shows. The welcome arrives with onboarding; until then it never does.
class OnboardingPresenter : public QObject {
    Q_OBJECT
public:
    static OnboardingPresenter &shared();

    bool isPresenting() const { return false; }
};

// The layer over a main window that shows the welcome while the presenter presents; it shows nothing yet.
class OnboardingHost : public QWidget {
public:
    explicit OnboardingHost(bool demoMode, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_demoMode(demoMode)
    {
        setObjectName(QStringLiteral("onboardingHost"));
        setVisible(OnboardingPresenter::shared().isPresenting());
    }
    bool demoMode() const { return m_demoMode; }

private:
    bool m_demoMode;
};

} // namespace TarselMac
