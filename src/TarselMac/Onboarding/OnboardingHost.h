#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QGraphicsOpacityEffect;

namespace TarselMacCore {
class OnboardingLinks;
}

namespace TarselMac {

class OnboardingPresenter;
class OnboardingView;

// The layer over a main window's content that shows the welcome. It reports every change of the session's
// state or account to the presenter, tells the shown welcome whether the account has teammates now, and
// shows the presenter's welcome when it belongs to this window's session, unless the window shows the
// offline demo. While it shows nothing it is hidden and takes no clicks.
class OnboardingHost : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Whether the window shows the offline demo now.
        std::function<bool()> demoMode;
        std::function<bool()> reduceMotion;
        std::function<void()> showSettings;
        std::function<void()> openAccessibilitySettings;
    };

    static constexpr int fadeMilliseconds = 350;

    // Without a presenter nothing is ever shown. The host covers its parent and keeps its session's links.
    OnboardingHost(OnboardingPresenter *presenter, std::unique_ptr<TarselMacCore::OnboardingLinks> session,
                   Options options, QWidget *parent);
    ~OnboardingHost() override;

    OnboardingView *view() const;
    // The window's demo flag changed.
    void demoModeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void report();
    void watchTeammates();
    void refresh();

    QPointer<OnboardingPresenter> m_presenter;
    std::unique_ptr<TarselMacCore::OnboardingLinks> m_session;
    Options m_options;
    QPointer<OnboardingView> m_view;
    bool m_hadTeammates = false;
};

} // namespace TarselMac
