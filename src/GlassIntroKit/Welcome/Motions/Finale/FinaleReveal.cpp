/*
 * Lays out the closing words once, at construction, and fixes every later phase as an offset from
 * the last word's start. frame() is then stateless: it works out each word's flight from the time
 * since that word started and adds the glass mark and the coloured mark when their starts have
 * passed.
 */
#include "GlassIntroKit/Welcome/Motions/Finale/FinaleReveal.h"

#include "GlassIntroKit/Glass/GlassLettering.h"
#include "GlassIntroKit/Motion/Ease.h"
#include "GlassIntroKit/Motion/Shaping.h"

#include <QTransform>

#include <cmath>
#include <numbers>

namespace GlassIntroKit {

namespace {

constexpr int maxWords = 3;
constexpr double firstStart = 0.3;
constexpr double wordSpacing = 2.2; // hold 0.5 + arrival 1.4 + 0.3
// Equals the last word's hold of 0.9 plus the arrival of 1.4, so the phases that follow are
// counted from the moment it begins to leave.
constexpr double lastWordSpan = 2.3;
constexpr double viewingDistance = 1100;

double degrees(double d)
{
    return d * std::numbers::pi / 180;
}

} // namespace

double FinaleReveal::fontSize(const QSizeF &canvasSize, int wordCount, int index)
{
    const double s = canvasSize.width() < 640 ? 72 : 124;
    // A single word keeps the full size. Three words on a canvas 800 wide get 124, 124 and 86.8.
    return wordCount > 1 && index == wordCount - 1 ? 0.7 * s : s;
}

FinaleReveal::FinaleReveal(const QSizeF &canvasSize, const QStringList &lines)
    : m_center(canvasSize.width() * 0.5, canvasSize.height() * 0.5)
{
    const QStringList used = lines.mid(0, maxWords);
    const int count = int(used.size());
    const double w = canvasSize.width(), h = canvasSize.height();
    for (int i = 0; i < count; ++i) {
        QPainterPath path = GlassLettering::path(used[i], fontSize(canvasSize, count, i));
        const double width = path.boundingRect().width();
        // Words wider than 86% of the canvas are shrunk to fit; narrower ones are not enlarged.
        if (width > 0.86 * w) {
            const double k = 0.86 * w / width;
            path = QTransform::fromScale(k, k).map(path);
        }
        Word word;
        // Tested before the parity, so a lone word takes the last word's path up from the bottom
        // edge.
        if (i == count - 1)
            word = Word{path, QPointF(0.5 * w, 0.98 * h), degrees(-82), 0, 0, 1800, 0.9};
        else if (i % 2 == 0)
            word = Word{path, QPointF(0.1 * w, 0.08 * h), degrees(28), degrees(-80), degrees(-24), 2200, 0.5};
        else
            word = Word{path, QPointF(0.9 * w, 0.08 * h), degrees(28), degrees(80), degrees(24), 2200, 0.5};
        m_words.append(word);
        m_wordStarts.append(firstStart + wordSpacing * i);
    }
    // Three words start at 0.3, 2.5 and 4.7, giving 7.15, 7.85, 9.05 and an end of 10.4. Without
    // words the same offsets run from 0 and end at 3.4.
    const double last = count > 0 ? m_wordStarts.last() : 0;
    const double span = count > 0 ? lastWordSpan : 0;
    m_blackStart = last + span + 0.15;
    m_glassMarkStart = m_blackStart + 0.7;
    m_colourStart = m_glassMarkStart + 1.2;
    m_end = m_colourStart + 1.1 + 0.25;
}

FinaleFrame FinaleReveal::frame(double t) const
{
    FinaleFrame f;
    for (int i = 0; i < m_words.size(); ++i) {
        const Word &word = m_words[i];
        const double c = t - m_wordStarts[i];
        // A held word lives 0.5 + 1.4 + 0.85 = 2.75 s while starts are 2.2 s apart, so two words
        // overlap for 0.55 s.
        if (!(c > 0 && c < word.hold + arrival + leaving))
            continue;
        const double arrive = 1 - std::pow(1 - clamp01(c / arrival), 5);
        // Runs slightly longer than the arrival, so the last of the turning fades out just after
        // the word reaches the centre.
        const double unwind = std::pow(1 - clamp01(c / 1.47), 5);
        const double leave = clamp01((c - word.hold - arrival) / leaving);
        const double l3 = leave * leave * leave;
        const QPointF position = lerp(word.origin, m_center, arrive);
        const double depth = word.depth * (1 - arrive) - 720 * l3;
        const double turnX = word.turnX * unwind + 0.06 * l3;
        // The second word turns the other way as it leaves.
        const double turnY = word.turnY * unwind + (i == 1 ? -0.12 : 0.12) * l3;
        const double roll = word.roll * unwind;
        f.words.append(FinaleWordFrame{
            i, GlassLettering::project(word.path, turnX, turnY, roll, depth, viewingDistance, position),
            24 * (1 - smootherstep(clamp01(c / 1.12))) + 28 * l3,
            smootherstep(clamp01(c / 0.63)) * (1 - smootherstep(leave))});
    }
    if (t > m_glassMarkStart) {
        f.glassMarkGrowth = Ease::spring(t - m_glassMarkStart, 1, 0.8);
        f.glassMarkOpacity = 1;
    }
    if (t > m_colourStart) {
        const double m = clamp01((t - m_colourStart) / 1.1);
        f.colour = smootherstep(m);
        // The sine is 0 at both ends, so glow and swell peak halfway, 0.55 s in, and return to
        // rest.
        f.glow = 0.75 * std::sin(std::numbers::pi * m);
        f.swell = 1 + 0.05 * std::sin(std::numbers::pi * m);
        // Replaces the 1 set above, so this block must come second; the glass fades from 0.45 to
        // 1.05 s after the colour starts.
        f.glassMarkOpacity = 1 - smootherstep(clamp01((t - m_colourStart - 0.45) / 0.6));
    }
    return f;
}

} // namespace GlassIntroKit
