#include "heic_image.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "generated_images.h"
#include "platform/heif_image.h"

#if defined(__SANITIZE_ADDRESS__)
#define NIMBARA_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NIMBARA_LEAK_CHECKED 1
#endif
#endif

#ifdef NIMBARA_LEAK_CHECKED
// libx265, the HEVC encoder under libheif's, keeps 1168 bytes of every encoding for good, even
// when every libheif object is given back (a program of a dozen lines that encodes one picture
// shows it): LeakSanitizer is told that leak is not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}
#endif

namespace nimbara::simdev {

namespace {

struct EncoderRelease {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
using Image = std::unique_ptr<heif_image, HeifRelease>;

// The picture's pixels as libheif's 8-bit interleaved RGB image.
Image heifImageOf(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_image* raw = nullptr;
    if (rgb.isNull() || heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                                          heif_chroma_interleaved_RGB, &raw)
                                .code != heif_error_Ok) {
        return {};
    }
    Image image(raw);
    if (heif_image_add_plane(raw, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code !=
        heif_error_Ok) {
        return {};
    }
    int stride = 0;
    std::uint8_t* rows = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y) {
        std::memcpy(rows + static_cast<std::ptrdiff_t>(y) * stride, rgb.constScanLine(y),
                    static_cast<std::size_t>(rgb.width()) * 3);
    }
    return image;
}

heif_error appendTo(heif_context*, const void* data, std::size_t size, void* target) {
    static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

bool canEncodeHeic() {
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

std::string encodeHeic(const QImage& picture, int thumbnailSide, const QImage& thumbnail) {
    const std::unique_ptr<heif_context, HeifRelease> context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    if (!context || !canEncodeHeic() ||
        heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder)
                .code != heif_error_Ok) {
        return {};
    }
    const std::unique_ptr<heif_encoder, EncoderRelease> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), 80);
    const Image image = heifImageOf(picture);
    heif_image_handle* rawHandle = nullptr;
    if (!image ||
        heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &rawHandle)
                .code != heif_error_Ok) {
        return {};
    }
    const std::unique_ptr<heif_image_handle, HeifRelease> handle(rawHandle);
    if (thumbnailSide > 0) {
        const Image small = heifImageOf(thumbnail.isNull() ? picture : thumbnail);
        heif_image_handle* rawThumbnail = nullptr;
        if (!small ||
            heif_context_encode_thumbnail(context.get(), small.get(), handle.get(), encoder.get(),
                                          nullptr, thumbnailSide, &rawThumbnail)
                    .code != heif_error_Ok) {
            return {};
        }
        heif_image_handle_release(rawThumbnail);
    }
    std::string bytes;
    heif_writer writer{1, &appendTo};
    if (heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok) {
        return {};
    }
    return bytes;
}

std::string makePhotoHeic(int width, int height, std::uint32_t seed) {
    const std::string jpeg = makePhotoJpeg(width, height, seed);
    const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(jpeg.data()),
                                            static_cast<int>(jpeg.size()), "JPEG");
    std::string heic = encodeHeic(picture, 160);
    if (heic.empty()) {
        throw std::runtime_error("cannot encode HEIC: libheif has no HEVC encoder");
    }
    return heic;
}

}  // namespace nimbara::simdev
