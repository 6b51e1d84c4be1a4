// The items of a HEIF file as its boxes state them, read without libheif: enough to tell, before
// libheif reads the file at all, how many items it holds and what libheif would build to decode
// one of its pictures.
//
// The bytes are not trusted. Every read is bounds-checked, reading is one pass over the boxes, and
// what could be taken two ways (a box twice where one is meant, two sizes for one picture) makes
// the file unreadable instead of being guessed at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbara {

// A file of more items than this (or more boxes in one place) is not read: libheif's reading time
// grows with the square of the items, and 20,000 items take it over a minute. A phone's photo holds
// a few dozen; a 48-megapixel one about 250 (192 tiles, a gain map's 48, a thumbnail, Exif). A
// thousand leaves four times that, and libheif reads a thousand items in well under 0.1 s.
inline constexpr std::size_t kMaxHeifItems = 1000;

class HeifLayout {
  public:
    // The layout of `file`; nothing when it holds no single item box ('meta') that reads whole,
    // or more than kMaxHeifItems items or boxes in one place.
    static std::optional<HeifLayout> read(std::string_view file);

    // Whether libheif may decode the picture of item `id` within `maxPixels`, and if so the
    // longest side anything it builds on the way may have. Refused: a picture that is no HEVC
    // picture nor a grid, overlay or identity of HEVC pictures; a declared size or a canvas (a
    // grid's or an overlay's, read from the item's own data) past the limit; a coded picture
    // (the picture, a tile, an input, an alpha channel) larger than it declares, beyond the
    // padding to whole coding blocks, as its parameter sets state in its configuration or its
    // data; and coded pictures of more pixels in all than twice the limit (a picture and its
    // alpha).
    std::optional<int> decodeBound(std::uint32_t id, std::int64_t maxPixels) const;

  private:
    struct Extent {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    struct Item {
        std::string_view type;                  // empty when the file names none
        bool inInfo = false;                    // listed in the item information box
        bool located = false;                   // has an entry in the item location box
        bool associated = false;                // has an entry in the property associations
        int method = 0;                         // 0: in the file, 1: in the item data box
        std::vector<Extent> extents;            // where its data lies
        std::vector<std::uint16_t> properties;  // indexes into properties_, from 1
    };
    struct Reference {
        std::string_view type;
        std::uint32_t from = 0;
        std::string_view to;  // the referenced IDs, each `idSize` bytes
        int idSize = 2;
    };
    struct Coded;
    struct Budget;

    bool readItems(std::string_view iinf);
    bool readLocations(std::string_view iloc);
    bool readReferences(std::string_view iref);
    bool readProperties(std::string_view iprp);

    const Item* item(std::uint32_t id) const;
    std::optional<std::string_view> property(const Item& item, std::string_view type) const;
    std::optional<std::string> data(const Item& item) const;
    std::vector<std::uint32_t> references(std::string_view type, std::uint32_t from) const;
    std::vector<std::uint32_t> alphaOf(std::uint32_t id) const;
    const Coded& coded(std::uint32_t id, Budget& budget, bool alpha) const;
    bool add(std::uint32_t id, Budget& budget, bool alpha) const;

    std::string_view file_;
    std::string_view itemData_;
    std::map<std::uint32_t, Item> items_;
    std::vector<std::string_view> properties_;  // each property box whole
    std::vector<Reference> references_;
};

}  // namespace nimbara
