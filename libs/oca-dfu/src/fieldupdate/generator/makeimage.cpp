// Writes a firmware image file as the release tooling lays it out: image
// bytes, 0xFF padding, then the descriptor (image length, Fletcher-32 of the
// image, version, tag; little-endian u32 each). The image bytes are
// pseudo-random, drawn from a fixed seed so that builds are reproducible.
//
// makeimage <output> <file size> <image length> <version> <tag> <seed>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Wrap-around sums over little-endian 16-bit words, as the loudspeaker
// computes them; an odd trailing byte counts as the word 0.
std::uint32_t fletcher32(const std::vector<unsigned char>& data)
{
    std::uint16_t sum1 = 0;
    std::uint16_t sum2 = 0;
    std::size_t i = 0;
    for (; i + 1 < data.size(); i += 2) {
        sum1 = std::uint16_t(sum1 + (data[i] | (data[i + 1] << 8)));
        sum2 = std::uint16_t(sum2 + sum1);
    }
    if (i < data.size())
        sum2 = std::uint16_t(sum2 + sum1);
    return (std::uint32_t(sum2) << 16) | sum1;
}

void appendLittleEndian(std::vector<unsigned char>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
}

std::uint32_t number(const char* text)
{
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr,
                     "usage: %s <output> <file size> <image length> <version> <tag> <seed>\n",
                     argv[0]);
        return 2;
    }
    const std::uint32_t fileSize = number(argv[2]);
    const std::uint32_t imageLength = number(argv[3]);
    const std::uint32_t version = number(argv[4]);
    const std::uint32_t tag = number(argv[5]);
    std::uint32_t state = number(argv[6]) | 1u;
    if (imageLength + 16 > fileSize) {
        std::fprintf(stderr, "%s: image and descriptor do not fit into %u bytes\n", argv[0],
                     unsigned(fileSize));
        return 2;
    }

    std::vector<unsigned char> image(imageLength);
    for (auto& byte : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<unsigned char>(state >> 24);
    }

    std::vector<unsigned char> file = image;
    file.resize(fileSize - 16, 0xFF);
    appendLittleEndian(file, imageLength);
    appendLittleEndian(file, fletcher32(image));
    appendLittleEndian(file, version);
    appendLittleEndian(file, tag);

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
