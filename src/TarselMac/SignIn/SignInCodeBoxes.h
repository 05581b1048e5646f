#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>

namespace TarselMac {

// The entry for an e-mailed sign-in code: one painted box per character, under a practically invisible
// line edit that takes typing and pasting. Every edit is upper-cased, reduced to ASCII letters and digits
// and cut to the length; a complete code that differs from the previous one calls `onComplete` once.
class SignInCodeBoxes : public QWidget {
    Q_OBJECT
public:
    explicit SignInCodeBoxes(int length = 8, QWidget *parent = nullptr);

    const QString &code() const { return m_code; }
    // Set from outside: shown as it is, one character per box.
    void setCode(const QString &code);
    void setDisabled(bool disabled);
    bool isDisabled() const { return m_disabled; }
    void setOnComplete(std::function<void()> onComplete) { m_onComplete = std::move(onComplete); }
    // The position of the accent-bordered box, or -1 without focus.
    int activeBox() const;
    QLineEdit *input() const { return m_input; }

    // What an edit leaves: upper case, ASCII letters and digits, at most `length` characters.
    static QString normalized(const QString &text, int length);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void codeChanged(const QString &code);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void edited(const QString &text);

    int m_length;
    QString m_code;
    bool m_disabled = false;
    QLineEdit *m_input;
    std::function<void()> m_onComplete;
};

} // namespace TarselMac
