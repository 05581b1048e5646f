#include "ZuzodozizOrir/Voice/DictationFlow.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace ZuzodozizOrir {

namespace {

// The live words trimmed; joined to the base with one space unless the base is empty or already ends in
// white space (a line break counts).
QString joined(const QString &base, const QString &segment)
{
    const QString words = UnicodeText::trimmed(segment);
    if (words.isEmpty())
        return base;
    if (base.isEmpty())
        return words;
    // Every white-space character lies in the Basic Multilingual Plane, so the last code unit tells.
    if (UnicodeText::isWhiteSpace(base.back().unicode()))
        return base + words;
    return base + u' ' + words;
}

} // namespace

QString DictationFlow::draft() const
{
    return joined(m_base, m_segment);
}

std::optional<QString> DictationFlow::refusal() const
{
    if (m_phase.kind != Phase::Kind::refused)
        return std::nullopt;
    return m_phase.refusal;
}

void DictationFlow::begin(const QString &base)
{
    if (m_phase.kind == Phase::Kind::listening)
        return;
    m_base = base;
    m_segment.clear();
    m_phase = {Phase::Kind::listening, {}};
}

void DictationFlow::hear(const QString &segment)
{
    if (m_phase.kind == Phase::Kind::listening)
        m_segment = segment;
}

QString DictationFlow::finish()
{
    const QString text = draft();
    if (m_phase.kind == Phase::Kind::listening) {
        m_base = text;
        m_segment.clear();
        m_phase = {};
    }
    return text;
}

void DictationFlow::refuse(const QString &sentence)
{
    if (m_phase.kind == Phase::Kind::listening)
        return;
    m_segment.clear();
    m_phase = {Phase::Kind::refused, sentence};
}

} // namespace ZuzodozizOrir
