#include "ui/picture_decode.h"

#include "platform/heif_image.h"

#include <QIODevice>
#include <QImageReader>

#include <string_view>

namespace nimbara::ui {

namespace {

// Enough of a file's start to tell a HEIF file.
constexpr qint64 kHeadBytes = 16;

QImage fitted(QImage image, const QSize& box) {
    if (image.width() > box.width() || image.height() > box.height()) {
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QImage decodeHeifPicture(QIODevice& device, const QSize& box, std::int64_t maxPixels) {
    // Only a device that knows its size is read, and only up to the limit.
    const qint64 size = device.isSequential() ? -1 : device.size() - device.pos();
    if (size <= 0 || size > kMaxPictureFileBytes) {
        return {};
    }
    const QByteArray bytes = device.read(size);
    const std::optional<HeifPicture> picture =
        decodeHeif(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), box,
                   maxPixels);
    if (!picture) {
        return {};
    }
    // The rows stay libheif's: the image handed back is a scaled copy, or a plain one.
    const QImage rows(picture->bits(), picture->width(), picture->height(), picture->bytesPerLine(),
                      picture->hasAlpha() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    return rows.size().boundedTo(box) == rows.size() ? rows.copy() : fitted(rows, box);
}

}  // namespace

QImage decodePicture(QIODevice& device, const QSize& box, std::int64_t maxPixels) {
    if (box.isEmpty() || !device.isReadable()) {
        return {};
    }
    const QByteArray head = device.peek(kHeadBytes);
    if (isHeifData(std::string_view(head.constData(), static_cast<std::size_t>(head.size())))) {
        return decodeHeifPicture(device, box, maxPixels);
    }
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid()) {
        if (static_cast<std::int64_t>(full.width()) * full.height() > maxPixels) {
            return {};
        }
        if (full.width() > box.width() || full.height() > box.height()) {
            reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        }
    }
    // A format that tells no size is still held to the reader's allocation limit.
    const QImage image = reader.read();
    return image.isNull() ? QImage() : fitted(image, box);
}

}  // namespace nimbara::ui
