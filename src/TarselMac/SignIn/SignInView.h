#pragma once

#include "TarselMacCore/SignIn/SignInViewModel.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace TarselMac {

class FlowerView;
class SignInCodeBoxes;

// The sign-in screen of a signed-out window: an introduction beside the sign-in card from 932 px of
// width, the mascot above the card below that. The card shows one stage of the model at a time (e-mail,
// verification, password) with its fields, buttons, links and the error and note lines.
class SignInView : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideLayoutWidth = 932;

    SignInView(TarselMacCore::SignInViewModel *model, std::function<void()> onEnterDemo,
               bool reduceMotion = false, QWidget *parent = nullptr);

    bool isWideLayout() const { return m_wide; }
    // Places the local server's state on the card, under its title.
    void setLocalServerStatus(QWidget *status);
    TarselMacCore::SignInViewModel *model() const { return m_model; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildIntroduction();
    QWidget *buildCard();
    QWidget *providerButtons();
    void addMessages(QVBoxLayout *layout);
    QWidget *resendRow();
    void wireModel();
    QWidget *buildFooter();
    void refresh();
    void focus(TarselMacCore::SignInViewModel::Field field);
    void applyWidth();

    QPointer<TarselMacCore::SignInViewModel> m_model;
    std::function<void()> m_onEnterDemo;
    bool m_reduceMotion;
    bool m_wide = true;
    QString m_shownStage;
    QTimer m_resendTicker;

    QWidget *m_introduction = nullptr;
    FlowerView *m_compactFlower = nullptr;
    FlowerView *m_compactFlowerBusy = nullptr;
    QWidget *m_cardBody = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_serverBlock = nullptr;
    QLineEdit *m_server = nullptr;
    QWidget *m_providers = nullptr;
    QVBoxLayout *m_providerLayout = nullptr;
    QList<QPushButton *> m_providerButtons;
    QPushButton *m_cancelProvider = nullptr;
    QWidget *m_emailBlock = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QCheckBox *m_createAccount = nullptr;
    SignInCodeBoxes *m_codeBoxes = nullptr;
    QLabel *m_signingIn = nullptr;
    QPushButton *m_mainButton = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_slowNote = nullptr;
    QPushButton *m_switchMode = nullptr;
    QWidget *m_resendRow = nullptr;
    QLabel *m_resendCountdown = nullptr;
    QPushButton *m_resend = nullptr;
    QPushButton *m_differentEmail = nullptr;
    QWidget *m_serverFooter = nullptr;
    QLabel *m_signingInTo = nullptr;
    QPushButton *m_change = nullptr;
};

} // namespace TarselMac
