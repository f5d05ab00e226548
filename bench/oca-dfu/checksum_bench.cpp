// Fletcher sums over a 512 KiB image, the size of an application image
// summed in one call on the owner's thread.

#include "benchimage.h"

#include <oca-dfu/checksumutils.h>

#include <benchmark/benchmark.h>

namespace {

using benchimage::ImageSize;
using benchimage::makeImage;

void BM_Fletcher32(benchmark::State& state)
{
    const QByteArray image = makeImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(oca_dfu::ChecksumUtils::calcFletcher32(image));
    state.SetBytesProcessed(state.iterations() * ImageSize);
}
BENCHMARK(BM_Fletcher32);

void BM_Fletcher16(benchmark::State& state)
{
    const QByteArray image = makeImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(oca_dfu::ChecksumUtils::calcFletcher16(image));
    state.SetBytesProcessed(state.iterations() * ImageSize);
}
BENCHMARK(BM_Fletcher16);

} // namespace
