#include "platform/heif_image.h"

#include "platform/log_categories.h"

#include <QDebug>

#include <libheif/heif.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace nimbara {

namespace {

struct OptionsRelease {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using Handle = std::unique_ptr<heif_image_handle, HeifRelease>;

bool failed(const heif_error& error, const char* step) {
    if (error.code == heif_error_Ok) {
        return false;
    }
    qCDebug(lcPlatform, "HEIF picture not read (%s): %s", step,
            error.message != nullptr ? error.message : "");
    return true;
}

// The size an image declares, turned as it is shown; nothing when it is none or past the limit.
std::optional<QSize> declaredSize(const heif_image_handle* handle, std::int64_t maxPixels) {
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > maxPixels) {
        return std::nullopt;
    }
    return QSize(width, height);
}

// The smallest thumbnail of `primary` (declaring `size`) that shows the picture fitted into
// `fit` without enlarging it; null when there is none. A thumbnail of another shape (one not
// turned as its picture is) is never taken.
Handle thumbnailFor(heif_image_handle* primary, QSize size, QSize fit, std::int64_t maxPixels) {
    if (fit.isEmpty()) {
        return {};
    }
    const QSize wanted = size.width() > fit.width() || size.height() > fit.height()
                             ? size.scaled(fit, Qt::KeepAspectRatio)
                             : size;
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (count <= 0) {
        return {};
    }
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    ids.resize(static_cast<std::size_t>(std::clamp(
        heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count), 0, count)));
    Handle best;
    std::int64_t bestPixels = 0;
    for (const heif_item_id id : ids) {
        heif_image_handle* raw = nullptr;
        if (failed(heif_image_handle_get_thumbnail(primary, id, &raw), "thumbnail")) {
            continue;
        }
        Handle thumbnail(raw);
        const std::optional<QSize> own = declaredSize(thumbnail.get(), maxPixels);
        if (!own || own->width() < wanted.width() || own->height() < wanted.height()) {
            continue;
        }
        const std::int64_t across = static_cast<std::int64_t>(own->width()) * size.height();
        const std::int64_t down = static_cast<std::int64_t>(own->height()) * size.width();
        if (std::abs(across - down) * 50 > across) {
            continue;  // more than 2 % off the picture's shape
        }
        const std::int64_t pixels = static_cast<std::int64_t>(own->width()) * own->height();
        if (!best || pixels < bestPixels) {
            best = std::move(thumbnail);
            bestPixels = pixels;
        }
    }
    return best;
}

}  // namespace

void HeifRelease::operator()(heif_context* context) const {
    heif_context_free(context);
}
void HeifRelease::operator()(heif_image_handle* handle) const {
    heif_image_handle_release(handle);
}
void HeifRelease::operator()(heif_image* image) const {
    heif_image_release(image);
}

bool isHeifData(std::string_view head) {
    if (head.size() < 12 || head.substr(4, 4) != "ftyp") {
        return false;
    }
    const std::string_view brand = head.substr(8, 4);
    for (const std::string_view still :
         {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1"}) {
        if (brand == still) {
            return true;
        }
    }
    return false;
}

std::optional<HeifPicture> decodeHeif(std::string_view bytes, QSize fit, std::int64_t maxPixels) {
    maxPixels = std::min(maxPixels, kMaxHeifPixels);
    if (!isHeifData(bytes) || maxPixels <= 0) {
        return std::nullopt;
    }
    try {
        // libheif's own limits (the largest side, the number of boxes and items) stay as set.
        const std::unique_ptr<heif_context, HeifRelease> context(heif_context_alloc());
        if (!context || failed(heif_context_read_from_memory_without_copy(
                                   context.get(), bytes.data(), bytes.size(), nullptr),
                               "read")) {
            return std::nullopt;
        }
        heif_image_handle* raw = nullptr;
        if (failed(heif_context_get_primary_image_handle(context.get(), &raw), "primary")) {
            return std::nullopt;
        }
        const Handle primary(raw);
        // The declared size decides before any decoding whether the picture is read at all.
        const std::optional<QSize> size = declaredSize(primary.get(), maxPixels);
        if (!size) {
            qCDebug(lcPlatform,
                    "HEIF picture not read: it declares no size or more than %lld "
                    "pixels",
                    static_cast<long long>(maxPixels));
            return std::nullopt;
        }
        const std::unique_ptr<heif_decoding_options, OptionsRelease> options(
            heif_decoding_options_alloc());
        if (!options) {
            return std::nullopt;
        }
        options->convert_hdr_to_8bit = 1;
        const Handle thumbnail = thumbnailFor(primary.get(), *size, fit, maxPixels);
        for (const heif_image_handle* handle : {thumbnail.get(), primary.get()}) {
            if (handle == nullptr) {
                continue;
            }
            const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
            heif_image* decoded = nullptr;
            const heif_error error = heif_decode_image(
                handle, &decoded, heif_colorspace_RGB,
                alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
            HeifPicture picture;
            picture.image_.reset(decoded);
            if (failed(error, "decode") || !decoded) {
                continue;
            }
            int stride = 0;
            picture.bits_ =
                heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
            picture.width_ = heif_image_get_width(decoded, heif_channel_interleaved);
            picture.height_ = heif_image_get_height(decoded, heif_channel_interleaved);
            picture.bytesPerLine_ = stride;
            picture.alpha_ = alpha;
            // What was decoded is held to the same limit as what was declared.
            if (picture.bits_ == nullptr || picture.width_ <= 0 || picture.height_ <= 0 ||
                static_cast<std::int64_t>(picture.width_) * picture.height_ > maxPixels ||
                stride < picture.width_ * (alpha ? 4 : 3)) {
                continue;
            }
            return picture;
        }
    } catch (const std::exception& e) {
        qCDebug(lcPlatform, "HEIF picture not read: %s", e.what());
    }
    return std::nullopt;
}

}  // namespace nimbara
