#pragma once

#include "TarselMac/Settings/SettingsSessionLinks.h"
#include "TarselMac/Settings/SettingsTabs.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QTabWidget;

namespace TarselMac {

class NativeSettingsView;
class LocalServerSettingsView;

// The Settings window: one tab per area, in a fixed order, never smaller than 620 by 560.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 620;
    static constexpr int minimumHeight = 560;

    // Makes every tab of `settingsTabs()` from `context`; the window keeps `session`, which becomes the
    // context's (none: signed out).
    SettingsWindow(std::unique_ptr<SettingsSessionLinks> session, SettingsContext context,
                   QWidget *parent = nullptr);
    // The "Local server" and "Companion" tabs show and drive `services` (none: a stopped server and
    // companion); the "Companion" tab pairs phones for the account of `session`.
    explicit SettingsWindow(TarselMacCore::LocalServices *services = nullptr,
                            std::unique_ptr<SettingsSessionLinks> session = nullptr,
                            const SettingsComputers &computers = {}, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    // The session the window's tabs follow; null when it was made without one.
    SettingsSessionLinks *session() const { return m_session; }
    // The "Account" tab.
    NativeSettingsView *accountView() const;
    // The "Local server" tab.
    LocalServerSettingsView *localServerView() const;
    // The view of the first tab that is a `View`.
    template <class View> View *view() const
    {
        for (QWidget *made : m_views) {
            if (auto *view = qobject_cast<View *>(made))
                return view;
        }
        return nullptr;
    }

protected:
    // Tab reads the shown tab from top to bottom, however late its sections came.
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<SettingsSessionLinks> m_session;
    QTabWidget *m_tabs;
    // Each tab's view as its maker made it, inside its scroll area where it scrolls.
    QList<QWidget *> m_views;
};

} // namespace TarselMac
