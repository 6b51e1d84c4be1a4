#include "platform/heif_image.h"

#include "platform/heif_layout.h"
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

// A picture to decode, and the longest side of anything libheif builds to decode it.
struct Choice {
    Handle handle;
    int side = 0;
};

// The smallest thumbnail of `primary` (declaring `size`) that shows the picture fitted into
// `fit` without enlarging it, and that decodes within the limit; none when there is none. A
// thumbnail of another shape (one not turned as its picture is) is never taken.
Choice thumbnailFor(heif_image_handle* primary, const HeifLayout& layout, QSize size, QSize fit,
                    std::int64_t maxPixels) {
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
    Choice best;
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
        if (best.handle && pixels >= bestPixels) {
            continue;
        }
        // A thumbnail that would build more than it declares is passed over.
        if (const std::optional<int> side = layout.decodeBound(id, maxPixels)) {
            best = Choice{std::move(thumbnail), *side};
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
        // The file's boxes are read first without libheif: a file of more items than a camera
        // writes is never handed to it, and what it would build is bounded before it builds it.
        const std::optional<HeifLayout> layout = HeifLayout::read(bytes);
        if (!layout) {
            qCDebug(lcPlatform, "HEIF picture not read: damaged, or more than %zu items",
                    kMaxHeifItems);
            return std::nullopt;
        }
        const std::unique_ptr<heif_context, HeifRelease> context(heif_context_alloc());
        if (!context || failed(heif_context_read_from_memory_without_copy(
                                   context.get(), bytes.data(), bytes.size(), nullptr),
                               "read")) {
            return std::nullopt;
        }
        heif_item_id primaryId = 0;
        heif_image_handle* raw = nullptr;
        if (failed(heif_context_get_primary_image_ID(context.get(), &primaryId), "primary") ||
            failed(heif_context_get_primary_image_handle(context.get(), &raw), "primary")) {
            return std::nullopt;
        }
        Handle primaryHandle(raw);
        // The declared size, the canvas and the coded pictures decide before any decoding
        // whether the picture is read at all.
        const std::optional<QSize> size = declaredSize(primaryHandle.get(), maxPixels);
        const std::optional<int> side =
            size ? layout->decodeBound(primaryId, maxPixels) : std::nullopt;
        if (!side) {
            qCDebug(lcPlatform,
                    "HEIF picture not read: it declares no size, or it or what it is made of "
                    "is larger than it declares or than %lld pixels",
                    static_cast<long long>(maxPixels));
            return std::nullopt;
        }
        const Choice primary{std::move(primaryHandle), *side};
        const std::unique_ptr<heif_decoding_options, OptionsRelease> options(
            heif_decoding_options_alloc());
        if (!options) {
            return std::nullopt;
        }
        options->convert_hdr_to_8bit = 1;
        const Choice thumbnail = thumbnailFor(primary.handle.get(), *layout, *size, fit, maxPixels);
        for (const Choice* choice : {&thumbnail, &primary}) {
            const heif_image_handle* handle = choice->handle.get();
            if (handle == nullptr) {
                continue;
            }
            // libheif's own limit, a side no canvas or coded picture may reach, is set from
            // what was found to fit.
            heif_context_set_maximum_image_size_limit(context.get(), choice->side + 1);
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
