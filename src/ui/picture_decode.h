// The one decoding of a picture file for previews and thumbnails: every format Qt reads, and the
// HEIF photos of today's phones through libheif (platform/heif_image.h). Any thread; it reads
// and decodes, so never the GUI thread.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

class QIODevice;

namespace nimbara::ui {

// A HEIF file is read whole before it is decoded: one larger than this is not read at all.
inline constexpr std::int64_t kMaxPictureFileBytes = 32 * 1024 * 1024;

// The picture `device` holds from its current position, scaled down (never up) to fit `box`,
// turned as the file says; a null image when it is none, cannot be decoded, or its header
// declares more than `maxPixels` pixels. The format is told by the content, never by a name.
QImage decodePicture(QIODevice& device, const QSize& box, std::int64_t maxPixels);

// What a view decodes its chosen picture files with, off the GUI thread: the picture of the file
// at `path` fitted into `box` (decodeChatPictureFile; tests give their own).
using PictureFileDecoder = std::function<QImage(const QString& path, const QSize& box)>;

}  // namespace nimbara::ui
