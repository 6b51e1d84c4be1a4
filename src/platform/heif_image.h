// HEIF pictures (the ".HEIC" and ".HEIF" photos a phone takes) decoded through libheif, for
// previews and thumbnails.
//
// The bytes come from a backup or a device and are not trusted. Before libheif reads a file, its
// boxes are read here (heif_layout.h): a file of more items than a camera writes is not read at
// all, and a picture is decoded only when what libheif would build for it, the size it declares,
// the canvas a grid or overlay states and every coded picture it is made of, keeps within a pixel
// limit, no coded picture being larger than it declares. libheif's own size limit is set from the
// same figures, and the decoded picture is held to the limit too. Only HEVC pictures (and grids,
// overlays and identities of them) are decoded. Every failure (no HEIF, damaged, too large, no
// decoder, no memory) gives no picture, never an exception. Any thread; decoding takes time, so
// never the GUI thread.
#pragma once

#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

struct heif_context;
struct heif_image;
struct heif_image_handle;

namespace nimbara {

// Gives libheif's objects back, for std::unique_ptr.
struct HeifRelease {
    void operator()(heif_context* context) const;
    void operator()(heif_image_handle* handle) const;
    void operator()(heif_image* image) const;
};

// A picture declaring more pixels than this is never decoded: its 8-bit RGBA rows alone would
// take 400 MB.
inline constexpr std::int64_t kMaxHeifPixels = 100'000'000;

// Whether the first bytes of a file (12 are enough) open a HEIF file: an "ftyp" box whose major
// brand is one of HEIF's still-picture brands.
bool isHeifData(std::string_view head);

// A decoded picture: rows of 8-bit RGB, or RGBA when the picture has an alpha channel.
class HeifPicture {
  public:
    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerLine() const { return bytesPerLine_; }
    bool hasAlpha() const { return alpha_; }
    const unsigned char* bits() const { return bits_; }

  private:
    friend std::optional<HeifPicture> decodeHeif(std::string_view, QSize, std::int64_t);
    std::unique_ptr<heif_image, HeifRelease> image_;
    const unsigned char* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int bytesPerLine_ = 0;
    bool alpha_ = false;
};

// The primary picture of the HEIF file in `bytes`, turned and cut as the file says. When the
// picture is to be shown fitted into `fit`, a thumbnail the file holds is decoded instead if it
// is large enough for that, so a thumbnail strip never decodes a whole photo (an empty `fit`
// wants the picture itself). Nothing when the bytes are no HEIF file libheif can decode, or the
// picture (or what it is made of) declares or holds more than `maxPixels` pixels (never more than
// kMaxHeifPixels).
std::optional<HeifPicture> decodeHeif(std::string_view bytes, QSize fit,
                                      std::int64_t maxPixels = kMaxHeifPixels);

}  // namespace nimbara
