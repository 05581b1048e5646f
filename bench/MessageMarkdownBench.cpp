// Message Markdown to blocks and their inline text, as the transcript reads every reply; md4c on the same
// text is the reference for what a tuned reader costs.
#include "BenchCheck.h"

#include "BenchCorpus.h"

#include "TarselMacCore/Markdown/MessageMarkdown.h"
#include "ZuzodozizOrir/Markdown/Markdown.h"

#include <benchmark/benchmark.h>
#include <md4c.h>

#include <string>
#include <vector>

using namespace TarselMacCore;

namespace {

// Every block with the inline text the view shows for it; the size of what was made.
qsizetype readMessage(const QString &text)
{
    qsizetype runs = 0;
    // Adds the inline runs of one piece of text to the total, so the parse result is used and the
    // callers can test that something was read.
    const auto read = [&](const QString &blockText) {
        runs += MessageMarkdown::inlineText(blockText).runs.size();
    };
    for (const TarselMacCore::MarkdownBlock &block : MessageMarkdown::blocks(text)) {
        std::visit(
            [&](const auto &b) {
                using B = std::decay_t<decltype(b)>;
                // The block's value is a variant, and the branch is chosen at compile time for
                // each alternative. These three kinds hold a single text, which is parsed once.
                if constexpr (std::is_same_v<B, TarselMacCore::MarkdownBlock::Heading> ||
                              std::is_same_v<B, TarselMacCore::MarkdownBlock::Paragraph> ||
                              std::is_same_v<B, TarselMacCore::MarkdownBlock::Quote>) {
                    read(b.text);
                } else if constexpr (std::is_same_v<B, TarselMacCore::MarkdownBlock::Bullet> ||
                                     std::is_same_v<B, TarselMacCore::MarkdownBlock::Numbered>) {
                    // Each list item is parsed on its own, so emphasis left open in one item
                    // cannot reach the next.
                    for (const QString &item : b.items)
                        read(item);
                } else {
                    // Other kinds count as one without an inline parse, so a message made only of
                    // them still reads as more than nothing. A heading of one run, two bullets of
                    // one run each and one such block give 1 + 2 + 1 = 4.
                    ++runs;
                }
            },
            block.value);
    }
    return runs;
}

// Counts UTF-8 bytes, not UTF-16 units, so the throughput of both readers is measured on the same
// scale. It is called after the timed loop, which keeps the conversion out of the figures and
// makes the iteration count final.
void setBytes(benchmark::State &state, const QStringList &texts)
{
    qsizetype bytes = 0;
    for (const QString &text : texts)
        bytes += text.toUtf8().size();
    state.SetBytesProcessed(state.iterations() * bytes);
}

const QStringList &replies()
{
    // Built and checked once, on the first call; both reply benchmarks then read the same list.
    // The size is tested before first() is called, so an empty list fails the check without being
    // accessed.
    static const QStringList texts = [] {
        QStringList made = BenchCorpus::replies(1000);
        BenchCheck::require(made.size() == 1000 && readMessage(made.first()) > 0, "the replies read as nothing");
        return made;
    }();
    return texts;
}

void MessageMarkdown_Replies(benchmark::State &state)
{
    const QStringList &texts = replies();
    for (auto _ : state) {
        for (const QString &text : texts)
            benchmark::DoNotOptimize(readMessage(text));
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
    setBytes(state, texts);
}
BENCHMARK(MessageMarkdown_Replies)->Unit(benchmark::kMillisecond);

// Returning 0 tells md4c to go on; any other value would stop the parse. The last argument is the
// pointer given to md_parse, so it must point to a qsizetype, as the cast expects.
int countBlock(MD_BLOCKTYPE, void *, void *counter)
{
    ++*static_cast<qsizetype *>(counter);
    return 0;
}
int countSpan(MD_SPANTYPE, void *, void *counter)
{
    ++*static_cast<qsizetype *>(counter);
    return 0;
}
// Text adds its length, while entering or leaving a block or span adds one. For "**a**" the
// document, paragraph and strong span give two each and the letter one, 7 in all.
int countText(MD_TEXTTYPE, const MD_CHAR *, MD_SIZE size, void *counter)
{
    *static_cast<qsizetype *>(counter) += size;
    return 0;
}

void Md4c_Replies(benchmark::State &state)
{
    // Converted before the loop, because md4c reads UTF-8 and the cost of conversion is not part
    // of its parse.
    std::vector<std::string> texts;
    for (const QString &text : replies())
        texts.push_back(text.toStdString());
    // The braces zero the fields that are not set below, including the reserved version field,
    // which md4c requires to be zero, and the optional debug callback.
    MD_PARSER parser{};
    parser.flags = MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_NOHTML;
    parser.enter_block = countBlock;
    parser.leave_block = countBlock;
    parser.enter_span = countSpan;
    parser.leave_span = countSpan;
    parser.text = countText;
    for (auto _ : state) {
        for (const std::string &text : texts) {
            qsizetype counter = 0;
            md_parse(text.data(), MD_SIZE(text.size()), &parser, &counter);
            benchmark::DoNotOptimize(counter);
        }
    }
    state.SetItemsProcessed(state.iterations() * qsizetype(texts.size()));
    setBytes(state, replies());
}
BENCHMARK(Md4c_Replies)->Unit(benchmark::kMillisecond);

// Hostile and unusual input: each is one message read whole.
QString repeated(QStringView piece, int times)
{
    QString text;
    text.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

void readOne(benchmark::State &state, const QString &text)
{
    // One untimed read confirms that the input yields something, so a reader that drops it cannot
    // pass as a fast one.
    BenchCheck::require(readMessage(text) > 0, "the message reads as nothing");
    for (auto _ : state)
        benchmark::DoNotOptimize(readMessage(text));
    state.SetItemsProcessed(state.iterations());
    setBytes(state, {text});
}

void MessageMarkdown_PastedLog400KB(benchmark::State &state)
{
    readOne(state, BenchCorpus::pastedLog(400 * 1024));
}
BENCHMARK(MessageMarkdown_PastedLog400KB)->Unit(benchmark::kMillisecond);

void MessageMarkdown_StarA160k(benchmark::State &state)
{
    // 320,000 characters. Every star but the first stands between two letters, where CommonMark
    // lets it open or close emphasis.
    readOne(state, repeated(u"*a", 160000));
}
BENCHMARK(MessageMarkdown_StarA160k)->Unit(benchmark::kMillisecond);

void MessageMarkdown_TildeA160k(benchmark::State &state)
{
    readOne(state, repeated(u"~~a", 160000));
}
BENCHMARK(MessageMarkdown_TildeA160k)->Unit(benchmark::kMillisecond);

void MessageMarkdown_NestedStarUnderscore80KB(benchmark::State &state)
{
    // 40,000 openers, one letter and the same markers mirrored, 80,001 characters in all, so each
    // closer meets its own opener from the inside out.
    readOne(state, repeated(u"*_", 20000) + u'a' + repeated(u"_*", 20000));
}
BENCHMARK(MessageMarkdown_NestedStarUnderscore80KB)->Unit(benchmark::kMillisecond);

// Link tails whose parentheses are escaped: each "](" starts a destination that runs on into the next.
void MessageMarkdown_EscapedParenthesesLinks300KB(benchmark::State &state)
{
    // The doubled backslash is one character in the message, so each piece has six and the text
    // 300,000.
    readOne(state, repeated(u"[a](\\(", 50000));
}
BENCHMARK(MessageMarkdown_EscapedParenthesesLinks300KB)->Unit(benchmark::kMillisecond);

// Openers that a closed link leaves unable to open one, each closed again by a later link.
void MessageMarkdown_BracketsThenLinks300KB(benchmark::State &state)
{
    // 100,000 brackets and 30,000 links of six characters make 280,000.
    readOne(state, repeated(u"[", 100000) + repeated(u"[a](b)", 30000));
}
BENCHMARK(MessageMarkdown_BracketsThenLinks300KB)->Unit(benchmark::kMillisecond);

void MessageMarkdown_ShortLines400KB(benchmark::State &state)
{
    const QString text = BenchCorpus::shortLines(400 * 1024);
    BenchCheck::require(!MessageMarkdown::blocks(text).isEmpty(), "the lines read as no block");
    // Only the split into blocks is timed here, without inline text, so the figure compares with
    // the other reader's below.
    for (auto _ : state)
        benchmark::DoNotOptimize(MessageMarkdown::blocks(text).size());
    state.SetItemsProcessed(state.iterations());
    setBytes(state, {text});
}
BENCHMARK(MessageMarkdown_ShortLines400KB)->Unit(benchmark::kMillisecond);

void ReadingMarkdown_ShortLines400KB(benchmark::State &state)
{
    // The same generator and size as in the benchmark above, so the two block readers differ only
    // in their own work.
    const QString text = BenchCorpus::shortLines(400 * 1024);
    BenchCheck::require(!ZuzodozizOrir::Markdown::blocks(text).isEmpty(), "the lines read as no block");
    for (auto _ : state)
        benchmark::DoNotOptimize(ZuzodozizOrir::Markdown::blocks(text).size());
    state.SetItemsProcessed(state.iterations());
    setBytes(state, {text});
}
BENCHMARK(ReadingMarkdown_ShortLines400KB)->Unit(benchmark::kMillisecond);

} // namespace
