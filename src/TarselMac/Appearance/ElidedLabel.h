#pragma once

#include <QLabel>

namespace TarselMac {

// A one-line label that ends in "…" where its text is wider than the room it is given, instead of being
// cut off mid-letter. `text()` (and so what a screen reader speaks) stays the whole text; only the drawing
// is shortened. Plain text only.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = QString(), QWidget *parent = nullptr);

    // What is drawn at the label's present width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    QSize minimumSizeHint() const override;

    // Where the "…" goes: at the end (the default) or, for a command or a path whose both ends matter,
    // in the middle.
    void setElideMode(Qt::TextElideMode mode);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};

} // namespace TarselMac
