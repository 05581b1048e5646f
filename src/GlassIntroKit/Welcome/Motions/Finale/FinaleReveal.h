#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QStringList>

namespace GlassIntroKit {

struct FinaleWordFrame {
    int id;
    QPainterPath path;
    double blur;
    double opacity;
};

struct FinaleFrame {
    QList<FinaleWordFrame> words;
    double glassMarkGrowth = 0;
    double glassMarkOpacity = 0;
    double colour = 0;
    double glow = 0;
    double swell = 1;
};

// The closing words and the coloured mark: up to three words fly in from the edges as 3-D glass, hold in
// the centre and rush past the viewer; then the glass mark springs up and the coloured mark is revealed.
class FinaleReveal {
public:
    struct Word {
        QPainterPath path;
        QPointF origin;
        double turnX;
        double turnY;
        double roll;
        double depth;
        double hold;
    };

    static constexpr double arrival = 1.4;
    static constexpr double leaving = 0.85;

    FinaleReveal(const QSizeF &canvasSize, const QStringList &lines);

    // Lettering size of the words on a canvas: the last of several is smaller.
    static double fontSize(const QSizeF &canvasSize, int wordCount, int index);

    FinaleFrame frame(double t) const;

    const QList<Word> &words() const { return m_words; }
    const QList<double> &wordStarts() const { return m_wordStarts; }
    QPointF center() const { return m_center; }
    double blackStart() const { return m_blackStart; }
    double glassMarkStart() const { return m_glassMarkStart; }
    double colourStart() const { return m_colourStart; }
    double end() const { return m_end; }

private:
    QList<Word> m_words;
    QPointF m_center;
    QList<double> m_wordStarts;
    double m_blackStart;
    double m_glassMarkStart;
    double m_colourStart;
    double m_end;
};

} // namespace GlassIntroKit
