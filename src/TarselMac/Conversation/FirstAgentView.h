#pragma once

#include <QPushButton>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace TarselMacCore {
class FirstAgentModel;
struct FirstAgentLinks;
} // namespace TarselMacCore

namespace TarselMac {

class FlowerView;

// The welcome of an account without a visible teammate: what an agent is, an optional name and
// "Create agent". Failures and a name that could not be applied show as one orange line.
class FirstAgentView : public QWidget {
    Q_OBJECT
public:
    explicit FirstAgentView(TarselMacCore::FirstAgentLinks links, QWidget *parent = nullptr);

    TarselMacCore::FirstAgentModel *model() const { return m_model; }

private:
    void placeFlower();
    int aboutWidth() const;
    void addTitleAndAbout(QVBoxLayout *column);
    QHBoxLayout *createForm();
    void addMessage(QVBoxLayout *column);
    void refresh();

    TarselMacCore::FirstAgentModel *m_model;
    FlowerView *m_flower = nullptr;
    QHBoxLayout *m_flowerSlot = nullptr;
    QLineEdit *m_name;
    QPushButton *m_create;
    QLabel *m_message;
};

// The sidebar entry "Create your first agent"; `open` is the sidebar's action that shows the welcome.
class FirstAgentSidebarRow : public QPushButton {
    Q_OBJECT
public:
    explicit FirstAgentSidebarRow(std::function<void()> open, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Drawn here, its symbol and words at the leading edge, in the window's current ink: a style sheet
    // would keep the palette it was polished with, dark words on a dark sidebar after a change of
    // appearance.
    void paintEvent(QPaintEvent *event) override;
};

} // namespace TarselMac
