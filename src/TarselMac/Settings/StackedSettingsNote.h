#pragma once

#include <QWidget>

class QLabel;

namespace TarselMac {

// A help or error line of a settings page: caption-sized text that wraps onto as many lines as it needs
// and can be selected for copying; an error note carries a warning sign and the error colour.
class StackedSettingsNote : public QWidget {
    Q_OBJECT
public:
    explicit StackedSettingsNote(QWidget *parent = nullptr);

    void setNote(const QString &text, bool isError);
    QString text() const;
    bool isError() const { return m_isError; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColour();

    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    bool m_isError = false;
};

} // namespace TarselMac
