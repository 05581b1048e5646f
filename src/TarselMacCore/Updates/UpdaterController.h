#pragma once

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

class UpdateFramework;

// Starts the update framework only when the build carries a valid update configuration, follows whether a
// check may start now, and asks for a check when the user chooses "Check for Updates…".
class UpdaterController : public QObject {
    Q_OBJECT
public:
    // The keys of the configuration: the feed's address and the public key that signs the updates.
    static constexpr auto feedAddressKey = "UpdateFeedURL";
    static constexpr auto publicKeyKey = "UpdatePublicKey";

    using FrameworkFactory = std::function<std::unique_ptr<UpdateFramework>()>;

    // `information`: the configuration (absent: none); `makeFramework` is called only when it is valid.
    UpdaterController(const std::optional<QVariantMap> &information, FrameworkFactory makeFramework,
                      QObject *parent = nullptr);
    ~UpdaterController() override;

    // An https feed address with a host and a non-blank public key, both stored as text.
    static bool isConfigured(const std::optional<QVariantMap> &information);
    // The configuration this build was made with; empty values unless the build set them.
    static QVariantMap buildInformation();

    bool isEnabled() const { return m_enabled; }
    bool canCheckForUpdates() const { return m_canCheck; }
    // Whether the menu command can be chosen.
    bool commandEnabled() const { return m_enabled && m_canCheck; }
    void checkForUpdates();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void setCanCheck(bool canCheck);

    bool m_enabled = false;
    bool m_canCheck = false;
    std::unique_ptr<UpdateFramework> m_framework;
};

} // namespace TarselMacCore
