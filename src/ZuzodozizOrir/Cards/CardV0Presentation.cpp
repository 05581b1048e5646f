/*
 * Turns task cards into the short status lines shown to a person, and device kinds into readable
 * labels. For a task, the state or result first selects a Look, which fixes status text, symbol
 * and tone together; line() copies it into the result, and the card's own texts are then added
 * after passing through clean(). Nothing here changes the card or keeps state between calls.
 */
#include "ZuzodozizOrir/Cards/CardV0Presentation.h"

#include "ZuzodozizOrir/Overloaded.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QStringList>

#include <algorithm>

namespace ZuzodozizOrir {

namespace {

// Each of these line breaks is a single UTF-16 unit, so a string can be tested unit by unit
// without decoding surrogate pairs.
bool isLineBreakUnit(char16_t u)
{
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Status text, symbol and tone travel as one value so that a line cannot mix the words of one
// outcome with the tone of another.
struct Look {
    QString status;
    QString symbol;
    TaskCardLine::Tone tone;
};

Look working()
{
    return {QStringLiteral("Working"), QStringLiteral("gearshape.2"), TaskCardLine::Tone::working};
}
Look waiting()
{
    return {QStringLiteral("Waiting on you"), QStringLiteral("hand.raised"), TaskCardLine::Tone::waiting};
}
Look done()
{
    return {QStringLiteral("Done"), QStringLiteral("checkmark.circle"), TaskCardLine::Tone::done};
}
Look failed()
{
    return {QStringLiteral("Failed"), QStringLiteral("exclamationmark.triangle"), TaskCardLine::Tone::failed};
}

TaskCardLine line(const QString &cardId, const Look &look, const QString &title)
{
    TaskCardLine result;
    result.cardId = cardId;
    result.tone = look.tone;
    result.title = title;
    result.status = look.status;
    result.symbol = look.symbol;
    return result;
}

} // namespace

std::optional<QString> CardV0Presentation::clean(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Every line-break unit ends a piece; empty pieces (a CR LF pair among them) are dropped.
    QStringList pieces;
    qsizetype start = 0;
    // The index runs one past the last unit so that the text after the final break is collected
    // too; the size test comes first and keeps at() within bounds. For "Build\r\nready", CR closes
    // "Build", LF finds an empty piece and adds nothing, and the end closes "ready", giving "Build
    // ready".
    for (qsizetype i = 0; i <= text->size(); ++i) {
        if (i == text->size() || isLineBreakUnit(text->at(i).unicode())) {
            if (i > start)
                pieces.append(text->mid(start, i - start));
            start = i + 1;
        }
    }
    const QString joined = UnicodeText::trimmed(pieces.join(u' '));
    if (joined.isEmpty())
        return std::nullopt;
    // Length is counted in graphemes, not UTF-16 units, so a cut does not split an emoji or an
    // accented letter. One place is kept for the ellipsis: 161 characters become 159 plus the
    // ellipsis, 160 in all, while exactly 160 stay whole.
    if (UnicodeText::graphemeCount(joined) > maximumLength)
        return UnicodeText::graphemePrefix(joined, maximumLength - 1) + QChar(0x2026);
    return joined;
}

std::optional<TaskCardLine> CardV0Presentation::taskLine(const CardV0 &card)
{
    // The two task kinds have their own lambdas; the generic one at the end catches the rest. A
    // payload type added later would therefore compile and give no line until it gets its own
    // lambda.
    return std::visit(Overloaded{
                          [](const RunningTaskCardV0 &task) -> std::optional<TaskCardLine> {
                              Look look = working();
                              switch (task.state) {
                              case RunningTaskCardV0::State::running:
                                  break;
                              case RunningTaskCardV0::State::waitingApproval:
                                  look = waiting();
                                  break;
                              case RunningTaskCardV0::State::done:
                                  look = done();
                                  break;
                              case RunningTaskCardV0::State::failed:
                                  look = failed();
                                  break;
                              }
                              // A title that is absent or blank after cleaning falls back to
                              // "Task", so the line always has a title.
                              TaskCardLine result =
                                  line(task.cardId, look, clean(task.title).value_or(QStringLiteral("Task")));
                              result.detail = clean(task.step);
                              // A total of zero gives neither text nor fraction, which also keeps
                              // the division below from dividing by zero.
                              if (task.progress && task.progress->total >= 1) {
                                  // The reader accepts a done count above the total, so it is
                                  // capped here: 7 of 5 shows as "5 of 5" with fraction 1.0, and 2
                                  // of 5 gives 0.4.
                                  const qint64 shown = std::min(task.progress->done, task.progress->total);
                                  result.progressText = QString::number(shown) + QStringLiteral(" of ") +
                                                        QString::number(task.progress->total);
                                  result.fraction = double(shown) / double(task.progress->total);
                              }
                              return result;
                          },
                          [](const FinishedTaskCardV0 &task) -> std::optional<TaskCardLine> {
                              const Look look =
                                  task.result == FinishedTaskCardV0::Result::done ? done() : failed();
                              // Finished cards have no title field in the reader's key list, so
                              // the title is fixed and the summary becomes the detail.
                              TaskCardLine result = line(task.cardId, look, QStringLiteral("Task"));
                              result.detail = clean(task.summary);
                              return result;
                          },
                          [](const auto &) -> std::optional<TaskCardLine> { return std::nullopt; },
                      },
                      card.payload);
}

QString CardV0Presentation::deviceLabel(CardDeviceKindV0 kind)
{
    switch (kind) {
    case CardDeviceKindV0::web:
        return QStringLiteral("the web");
    case CardDeviceKindV0::ios:
        return QStringLiteral("iPhone");
    case CardDeviceKindV0::watch:
        return QStringLiteral("Apple Watch");
    case CardDeviceKindV0::android:
        return QStringLiteral("Android");
    case CardDeviceKindV0::wear:
        return QStringLiteral("Wear OS");
    case CardDeviceKindV0::hardware:
        return QStringLiteral("a hardware button");
    }
    // Reached just for a value outside the named enumerators; the label is then empty.
    return {};
}

} // namespace ZuzodozizOrir
