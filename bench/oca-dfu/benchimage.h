#pragma once

#include <QByteArray>

// The image every DFU benchmark works on: 512 KiB, the size of an
// application image, filled with a pattern that no sum passes unchanged.
namespace benchimage {

constexpr int ImageSize = 512 * 1024;

inline QByteArray makeImage()
{
    QByteArray image(ImageSize, '\0');
    for (int i = 0; i < ImageSize; ++i)
        image[i] = char((i * 131 + 17) & 0xFF);
    return image;
}

} // namespace benchimage
