// The browser preview's frame check on the largest page image a reply may carry: Base64 of a 4 MiB JPEG,
// decoded strictly and checked by its markers and header only (the pixels are never decoded). Target: at
// most 15 ms per frame, as the preview polls once a second.
#include "BenchCheck.h"

#include "TarselMacCore/Browser/BrowserPanelFrame.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QRandomGenerator>

namespace {

// A 1280 × 800 JPEG of noise, padded with comment segments to just under 4 MiB.
QByteArray largestFrame()
{
    QImage image(1280, 800, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 100);
    QByteArray padding;
    const qsizetype limit = 4 * 1024 * 1024 - 16;
    while (jpeg.size() + padding.size() + 65535 + 2 < limit) {
        padding += QByteArray("\xFF\xFE\xFF\xFF", 4);
        padding += QByteArray(65533, 'x');
    }
    jpeg.insert(2, padding); // comments right after the start marker
    return jpeg;
}

void BM_BrowserFrameCheck(benchmark::State &state)
{
    const QByteArray jpeg = largestFrame();
    const QString base64 = QString::fromLatin1(jpeg.toBase64());
    BenchCheck::require(jpeg.size() > 4 * 1024 * 1024 - 70'000 && jpeg.size() < 4 * 1024 * 1024,
                        "the frame is not just under 4 MiB");
    BenchCheck::require(TarselMacCore::BrowserPanelFrame::boundedPreviewJPEG(base64).has_value(),
                        "the frame was refused");
    for (auto _ : state)
        benchmark::DoNotOptimize(TarselMacCore::BrowserPanelFrame::boundedPreviewJPEG(base64));
    state.counters["frame_bytes"] = double(jpeg.size());
}
BENCHMARK(BM_BrowserFrameCheck)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
