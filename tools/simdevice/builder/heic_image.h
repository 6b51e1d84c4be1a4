// HEIC photos for simulated devices and tests, encoded with libheif's HEVC encoder (Debian's
// libheif1 carries one).
#pragma once

#include <QImage>

#include <cstdint>
#include <string>

namespace nimbara::simdev {

// Whether this libheif can encode HEIC at all.
bool canEncodeHeic();

// `picture` as a HEIC file. When `thumbnailSide` > 0 the file also holds a thumbnail: `thumbnail`
// (or, when null, the picture) scaled to fit a square of that side, as a phone's photos hold
// one. Empty when no encoder is available or the encoding fails.
std::string encodeHeic(const QImage& picture, int thumbnailSide = 0,
                       const QImage& thumbnail = QImage());

// A HEIC photo of `width` x `height`, drawn as makePhotoJpeg draws it, with a thumbnail of at
// most 160 pixels a side. Throws std::runtime_error when it cannot be encoded.
std::string makePhotoHeic(int width, int height, std::uint32_t seed);

}  // namespace nimbara::simdev
