// Cutting a 512 KiB application image into upload packets, the work done
// per packet while an image is sent: the slice, its Fletcher-16 sum and the
// command's parameter block.

#include "benchimage.h"

#include <oca-dfu/dfuprotocol.h>

#include <benchmark/benchmark.h>

namespace {

using benchimage::ImageSize;
using benchimage::makeImage;

void BM_AllPacketsOfImage(benchmark::State& state)
{
    using oca_dfu::DfuPacket;
    const QByteArray image = makeImage();
    const quint32 count = DfuPacket::packetCount(image.size());
    for (auto _ : state) {
        for (quint32 number = 0; number < count; ++number) {
            const DfuPacket packet = DfuPacket::fromImage(image, number);
            benchmark::DoNotOptimize(oca::encodeParameters(oca_dfu::object_model::dfu::segmentData(
                number, packet, oca_dfu::DfuFlashSegment::App)));
        }
    }
    state.SetBytesProcessed(state.iterations() * ImageSize);
}
BENCHMARK(BM_AllPacketsOfImage);

} // namespace
