#pragma once

#include <QObject>
#include <QWidget>

namespace TarselMac {

// Decides when the first-run welcome shows. The welcome arrives with onboarding; until then it never does.
// The application owns the one its windows share.
class OnboardingPresenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isPresenting() const { return false; }
};

// The layer over a main window that shows the welcome while the presenter presents; it shows nothing yet.
class OnboardingHost : public QWidget {
public:
    // Without a presenter, nothing presents.
    OnboardingHost(const OnboardingPresenter *presenter, bool demoMode, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_demoMode(demoMode)
    {
        setObjectName(QStringLiteral("onboardingHost"));
        setVisible(presenter && presenter->isPresenting());
    }
    bool demoMode() const { return m_demoMode; }

private:
    bool m_demoMode;
};

} // namespace TarselMac
