#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;
class QPainter;
class QPlainTextEdit;
class QToolButton;

namespace TarselMac {

// One fenced code block: its language (or "code") over the code, which never wraps and scrolls sideways,
// with a button that copies the code alone.
class CodeBlockView : public QWidget {
    Q_OBJECT
public:
    static constexpr int copiedMilliseconds = 1200;

    CodeBlockView(QString language, QString code, QWidget *parent = nullptr);

    const QString &code() const { return m_code; }
    bool copied() const { return m_copied; }
    QString languageLabel() const;

    // Puts the code on the clipboard and shows "Copied" for a moment.
    void copy();
    // Shows other code in the same block (a reply streaming into it); the "Copied" state stays.
    void setCode(const QString &code);
    // Where, from its top, the block may draw differently now than it drew `before` (code it showed): the
    // header and the lines the two share whole are drawn as they were. A block streaming in changes at its
    // last line only.
    int changedFrom(const QString &before) const;

    // Draws what rendering the block would draw of `part` (in the block's coordinates) with `painter`, whose
    // coordinates are the block's own. Its panel, header and code are drawn straight from what they hold;
    // only a part that is not plain drawing (a scroll bar, code with a selection or the focus) is rendered.
    // (Rendering any widget first visits every widget of its window: a long reply has hundreds.)
    void draw(QPainter &painter, const QRegion &part) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setCopied(bool copied);
    void drawPanel(QPainter &painter, const QRect &band) const;
    int codeWidth() const;
    int headerHeight() const;

    QString m_language;
    QString m_code;
    // The widest line of the code in a font: of the lines before the last measured, and of them all.
    struct CodeWidth {
        QFont font;
        int widestBefore = 0;
        std::optional<int> lines;
    };
    mutable std::optional<CodeWidth> m_codeWidth;
    // Where in the code the lines not yet measured start.
    mutable qsizetype m_codeWidthFrom = 0;
    // Heights kept per width asked, for the font they were measured in.
    mutable QList<std::pair<int, int>> m_heights;
    mutable QFont m_heightsFont;
    bool m_copied = false;
    QWidget *m_inner;
    QLabel *m_languageLabel;
    QToolButton *m_copyButton;
    QPlainTextEdit *m_body;
};

} // namespace TarselMac
