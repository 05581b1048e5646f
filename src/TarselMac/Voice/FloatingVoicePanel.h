#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace TarselMac {

// The frame the voice shortcuts' floating cards share (summon, dictation into any app): a frameless
// window above every other, on every workspace, that is never activated and never takes the keyboard
// (the user keeps typing in the app in front, and a button acts on the first click), with a rounded card
// whose rows are made again for each state. The parts of those rows: headlines, captions, words to read,
// buttons, and a notice with its words to copy.
class FloatingVoicePanel : public QWidget {
protected:
    FloatingVoicePanel(const QString &objectName, const QString &accessibleName, int cornerRadius,
                       QWidget *parent);

    void paintEvent(QPaintEvent *event) override;

    // A row of `spacing` added under the card's rows so far.
    QHBoxLayout *addRow(int spacing);
    // A plain-text line named `objectName` and announced by its text.
    static QLabel *line(const QString &text, const QString &objectName);
    // The card's headline: a line in bold.
    static QLabel *headline(const QString &text, const QString &objectName);
    // A small line in the palette's mid colour (a hint such as "Esc cancels").
    static QLabel *caption(const QString &text, const QString &objectName = {});
    // Words to read: wrapping, selectable, at most `lines` lines, in the mid colour when `secondary`.
    static QLabel *words(const QString &text, const QString &objectName, int lines, bool secondary);
    // A button of the card that takes no focus.
    QPushButton *button(const QString &text, const QString &objectName);
    // A notice: its message, the words it offers to copy (if any) and a row of buttons: the one `action`
    // makes (if any), "Copy" for the words, and "Close", which runs `close`. Names start with `prefix`.
    void addNotice(const QString &prefix, const QString &message, const std::optional<QString> &text,
                   const QString &textName, int textLines, int width,
                   const std::function<QPushButton *()> &action, QObject *closeContext,
                   std::function<void()> close);

    QWidget *m_card;
    QVBoxLayout *m_content;

private:
    int m_cornerRadius;
};

} // namespace TarselMac
