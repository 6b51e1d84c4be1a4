// HEIC files made to have libheif build far more than they declare are refused before anything of
// that size is allocated; real photos, and the thumbnail that fits, still decode.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "heap_meter.h"
#include "heic_image.h"
#include "platform/heif_image.h"
#include "platform/heif_layout.h"

namespace nimbara::test {
namespace {

constexpr std::int64_t kLimit = 256 * 256;

// ---- a small writer of HEIF boxes

std::string be(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) {
        out += static_cast<char>(value >> (8 * i));
    }
    return out;
}
std::string box(const std::string& type, const std::string& payload) {
    return be(8 + payload.size(), 4) + type + payload;
}
std::string fullBox(const std::string& type, std::uint32_t versionFlags,
                    const std::string& payload) {
    return box(type, be(versionFlags, 4) + payload);
}
std::uint32_t number(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}
QImage filled(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    return picture;
}

// A picture's coded form as libheif's encoder writes it: its configuration box ('hvcC', holding
// the parameter sets) and its data (the coded slices).
struct Coded {
    std::string configuration;
    std::string data;
};
Coded coded(int width, int height) {
    const std::string file = simdev::encodeHeic(filled(width, height));
    const std::size_t at = file.find("hvcC") - 4;
    return {file.substr(at, number(file, at, 4)), file.substr(file.find("mdat") + 4)};
}
// The parameter sets of a configuration as data units, each after its four-byte length.
std::string unitsOf(const std::string& configuration) {
    std::string units;
    std::size_t at = 8 + 22;  // the box's header and the configuration's fixed fields
    for (std::uint32_t arrays = number(configuration, at++, 1); arrays > 0; --arrays) {
        const std::uint32_t count = number(configuration, at + 1, 2);
        at += 3;
        for (std::uint32_t u = 0; u < count; ++u) {
            const std::uint32_t length = number(configuration, at, 2);
            units += be(length, 4) + configuration.substr(at + 2, length);
            at += 2 + length;
        }
    }
    return units;
}

struct Pictures {
    Coded small = coded(64, 64);
    Coded medium = coded(256, 256);
    Coded large = coded(1024, 1024);
    std::string photo = simdev::encodeHeic(filled(256, 256));
    std::string cropped = simdev::encodeHeic(filled(200, 150), 64);
};
const Pictures& pictures() {
    static const Pictures made;
    return made;
}

struct Item {
    std::uint32_t id = 1;
    std::string type = "hvc1";
    std::string data{};
    std::vector<int> properties{};          // indexes into File::properties, from 1
    int pieces = 1;                         // the data laid in at least this many extents...
    int repeats = 1;                        // ... listed this many times
    std::optional<std::uint32_t> length{};  // stated for each extent instead of its own
    bool listed = true, located = true, associated = true;
};

struct File {
    std::vector<std::string> properties;
    std::vector<Item> items;
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> references;  // type, from, to
    std::string metaExtra, propertiesExtra;

    Item& picture(std::uint32_t id, const Coded& coded, std::uint32_t width, std::uint32_t height) {
        properties.push_back(coded.configuration);
        properties.push_back(fullBox("ispe", 0, be(width, 4) + be(height, 4)));
        const int at = static_cast<int>(properties.size());
        items.push_back({.id = id, .data = coded.data, .properties = {at - 1, at}});
        return items.back();
    }
    Item& derived(std::uint32_t id, const std::string& type, const std::string& data,
                  std::uint32_t side = 1) {
        properties.push_back(fullBox("ispe", 0, be(side, 4) + be(side, 4)));
        items.push_back({.id = id,
                         .type = type,
                         .data = data,
                         .properties = {static_cast<int>(properties.size())}});
        return items.back();
    }
    // Item `id`, one tile (item id + 1) referenced `across` x `across` times as a grid stating a
    // canvas of `side` x `side`, and declaring `declared` x `declared`.
    void grid(std::uint32_t id, std::uint32_t side, std::uint32_t tileSide, std::uint32_t across,
              std::uint32_t declared = 1) {
        derived(id, "grid",
                be(1, 2) + be(across - 1, 1) + be(across - 1, 1) + be(side, 4) + be(side, 4),
                declared);
        picture(id + 1, pictures().small, tileSide, tileSide);
        references.push_back({"dimg", std::vector<std::uint32_t>(across * across + 1, id + 1)});
        references.back().second[0] = id;
    }
    std::string meta(std::size_t dataAt) const {
        std::string infos, locations, associations, references;
        int listed = 0, located = 0, associated = 0;
        for (const Item& item : items) {
            if (item.listed && ++listed) {
                infos += fullBox("infe", 2 << 24, be(item.id, 2) + be(0, 2) + item.type + '\0');
            }
            if (item.located && ++located) {
                const std::size_t piece = std::max<std::size_t>(
                    1, item.data.size() / static_cast<std::size_t>(item.pieces));
                std::string extents;
                int count = 0;
                for (int r = 0; r < item.repeats; ++r) {
                    for (std::size_t at = 0; at < item.data.size(); at += piece, ++count) {
                        extents +=
                            be(dataAt + at, 4) +
                            be(item.length.value_or(std::min(piece, item.data.size() - at)), 4);
                    }
                }
                locations += be(item.id, 2) + be(0, 4) + be(count, 2) + extents;
                dataAt += item.data.size();
            }
            if (item.associated && ++associated) {
                associations += be(item.id, 2) + be(item.properties.size(), 1);
                for (const int index : item.properties) {
                    associations += be(static_cast<std::uint64_t>(index), 1);
                }
            }
        }
        for (const auto& [type, ids] : this->references) {
            std::string to;
            for (std::size_t i = 1; i < ids.size(); ++i) {
                to += be(ids[i], 2);
            }
            references += box(type, be(ids[0], 2) + be(ids.size() - 1, 2) + to);
        }
        std::string container;
        for (const std::string& property : properties) {
            container += property;
        }
        return fullBox("meta", 0,
                       fullBox("hdlr", 0, be(0, 4) + "pict" + std::string(13, '\0')) +
                           fullBox("pitm", 0, be(items[0].id, 2)) +
                           fullBox("iinf", 0, be(listed, 2) + infos) +
                           fullBox("iloc", 1 << 24, be(0x4400, 2) + be(located, 2) + locations) +
                           fullBox("iref", 0, references) +
                           box("iprp", box("ipco", container) + propertiesExtra +
                                           fullBox("ipma", 0, be(associated, 4) + associations)) +
                           metaExtra);
    }
    std::string bytes() const {
        const std::string type = box("ftyp", "heic" + be(0, 4) + "mif1heic");
        std::string data;
        for (const Item& item : items) {
            data += item.located ? item.data : "";
        }
        return type + meta(type.size() + meta(0).size() + 8) + box("mdat", data);
    }
};

File grid(std::uint32_t side, std::uint32_t tileSide, std::uint32_t across = 32) {
    File file;
    file.grid(1, side, tileSide, across);
    return file;
}
File overlay(std::uint32_t side) {
    File file;
    file.derived(1, "iovl", be(0, 2) + std::string(8, '\0') + be(side, 2) + be(side, 2) + be(0, 4));
    file.picture(2, pictures().small, 64, 64);
    file.references.push_back({"dimg", {1, 2}});
    return file;
}
File photo(const Coded& coded, std::uint32_t width = 64, std::uint32_t height = 64) {
    File file;
    file.picture(1, coded, width, height);
    return file;
}
File with(File file, const std::function<void(File&)>& change) {
    change(file);
    return file;
}
// The first item once more, in the boxes asked for (with no properties of its own).
File twin(File file, bool listed, bool located, bool associated) {
    Item copy = file.items[0];
    copy.properties.clear();
    copy.listed = listed;
    copy.located = located;
    copy.associated = associated;
    file.items.push_back(copy);
    return file;
}
// `count` more items without data, in the boxes asked for.
File withItems(File file, std::size_t count, bool listed = true, bool located = true,
               bool associated = true) {
    for (std::size_t i = 0; i < count; ++i) {
        file.items.push_back({.id = static_cast<std::uint32_t>(100 + i),
                              .type = "Exif",
                              .listed = listed,
                              .located = located,
                              .associated = associated});
    }
    return file;
}

class HeifLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!simdev::canEncodeHeic()) {
            GTEST_SKIP() << "this libheif has no HEVC encoder to make the test pictures";
        }
    }
};

TEST_F(HeifLayoutTest, BoundsWhatDecodingBuildsByWhatTheFileHolds) {
    const Pictures& p = pictures();
    const File base = photo(p.small);
    const std::string file = base.bytes();
    const std::string frees = [] {
        std::string boxes;
        for (std::size_t i = 0; i < kMaxHeifItems; ++i) {
            boxes += box("free", "");
        }
        return boxes;
    }();
    struct Row {
        const char* what;
        std::string bytes;
        bool fits;
    };
    const Row rows[] = {
        {"a photo as libheif writes it, cropped from whole coding blocks", p.cropped, true},
        {"a picture", file, true},
        {"declaring a little less than it codes, as coding blocks pad it",
         photo(p.small, 60, 60).bytes(), true},
        {"as many items as allowed", withItems(base, kMaxHeifItems - 1).bytes(), true},
        {"more items than allowed", withItems(base, kMaxHeifItems).bytes(), false},
        {"more item locations than allowed",
         withItems(base, kMaxHeifItems, false, true, false).bytes(), false},
        {"more property associations than allowed",
         withItems(base, kMaxHeifItems, false, false).bytes(), false},
        {"more boxes in one place than allowed", file + frees, false},
        {"two item boxes", file + file.substr(file.find("meta") - 4, base.meta(0).size()), false},
        {"a part of the item box twice",
         with(base, [](File& f) { f.metaExtra = fullBox("iloc", 0, be(0, 4)); }).bytes(), false},
        {"two property containers",
         with(base,
              [](File& f) { f.propertiesExtra = box("ipco", f.properties[0] + f.properties[1]); })
             .bytes(),
         false},
        {"an item listed twice", twin(base, true, false, false).bytes(), false},
        {"an item located twice", twin(base, false, true, false).bytes(), false},
        {"an item's properties stated twice", twin(base, false, false, true).bytes(), false},
        {"two declared sizes",
         with(base, [](File& f) { f.items[0].properties.push_back(2); }).bytes(), false},
        {"a grid of tiles of a coding other than HEVC",
         with(grid(256, 64, 4), [](File& f) { f.items[1].type = "av01"; }).bytes(), false},
        {"a size that can't be read",
         with(base,
              [&](File& f) {
                  f.items[0].data = unitsOf(p.small.configuration) + p.small.data;
                  f.properties[0] =
                      box("hvcC", std::string(22, '\0') + be(0x01a1000100034201, 8) + be(1, 1));
              })
             .bytes(),
         false},
        {"coded 256 x 256 declaring 64 x 64", photo(p.medium).bytes(), false},
        {"its data stating a larger size than its configuration",
         with(base,
              [&](File& f) { f.items[0].data = unitsOf(p.large.configuration) + p.large.data; })
             .bytes(),
         false},
        {"an alpha channel coded larger than it declares",
         with(base,
              [&](File& f) {
                  f.picture(2, p.large, 64, 64)
                      .properties.push_back(static_cast<int>(f.properties.size()) + 1);
                  f.properties.push_back(
                      fullBox("auxC", 0, std::string("urn:mpeg:hevc:2015:auxid:1") + '\0'));
                  f.references.push_back({"auxl", {2, 1}});
              })
             .bytes(),
         false},
        {"its data running past the file",
         with(base, [](File& f) { f.items[0].length = f.items[0].data.size() + 8; }).bytes(),
         false},
        {"a piece of its data of no length",
         with(base, [](File& f) { f.items[0].length = 0; }).bytes(), false},
        {"its data read twice, more than the file",
         with(base, [](File& f) { f.items[0].repeats = 30; }).bytes(), false},
        {"its data in more pieces than libheif reads",
         with(base,
              [&](File& f) {
                  f.items[0].data =
                      unitsOf(p.small.configuration) + p.small.data;  // 33 bytes or more
                  f.items[0].pieces = 33;
              })
             .bytes(),
         false},
        {"a grid within the limit", grid(256, 64, 4).bytes(), true},
        {"a grid's canvas of 2048 x 2048 behind a declared 1 x 1", grid(2048, 64).bytes(), false},
        {"an overlay within the limit", overlay(256).bytes(), true},
        {"an overlay's canvas of 4096 x 4096 behind a declared 1 x 1", overlay(4096).bytes(),
         false},
        {"1,024 tiles each padded from 8 x 8 to 64 x 64, past twice the limit in all",
         grid(256, 8).bytes(), false},
    };
    for (const Row& row : rows) {
        const std::optional<HeifLayout> layout = HeifLayout::read(row.bytes);
        const std::uint32_t primary = number(row.bytes, row.bytes.find("pitm") + 8, 2);
        EXPECT_EQ(layout && layout->decodeBound(primary, kLimit), row.fits) << row.what;
    }
}

TEST_F(HeifLayoutTest, CraftedPicturesAllocateNoMoreThanARealPhotoAtTheLimit) {
    if (!heapMeterCounts()) {
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    }
    const Pictures& p = pictures();
    std::optional<HeifPicture> real;
    const HeapCost limit = heapCostOf([&] { real = decodeHeif(p.photo, QSize(), kLimit); });
    ASSERT_TRUE(real);
    ASSERT_EQ(real->width(), 256);
    const File thumbnailed = with(photo(p.small), [&](File& f) {
        f.picture(2, p.large, 32, 32);
        f.references.push_back({"thmb", {2, 1}});
    });
    struct Row {
        const char* what;
        std::string bytes;
        QSize fit;
        int width;  // of the picture decoded, 0 for none
    };
    const Row rows[] = {
        {"an overlay's canvas of 4096 x 4096 behind a declared 1 x 1",
         overlay(4096).bytes(),
         {},
         0},
        {"a grid of one tile referenced 1,024 times, 2048 x 2048 behind a declared 1 x 1",
         grid(2048, 64).bytes(),
         {},
         0},
        {"1,024 tiles each coding 64 x 64 and declaring 8 x 8, in a grid declaring its canvas",
         with(File(), [](File& f) { f.grid(1, 256, 8, 32, 256); }).bytes(),
         {},
         0},
        {"a picture coded 1024 x 1024 declaring 64 x 64", photo(p.large).bytes(), {}, 0},
        {"a thumbnail coded 1024 x 1024 declaring 32 x 32: the photo shows",
         thumbnailed.bytes(),
         {32, 32},
         64},
        {"a thumbnail of 256 tiles each coding 64 x 64 and declaring 8 x 8: the photo shows",
         with(photo(p.medium, 256, 256),
              [](File& f) {
                  f.grid(2, 128, 8, 16, 128);
                  f.references.push_back({"thmb", {2, 1}});
              })
             .bytes(),
         {128, 128},
         256},
    };
    for (const Row& row : rows) {
        std::optional<HeifPicture> picture;
        const HeapCost cost = heapCostOf([&] { picture = decodeHeif(row.bytes, row.fit, kLimit); });
        EXPECT_EQ(picture ? picture->width() : 0, row.width) << row.what;
        EXPECT_LE(cost.peakBytes, 2 * limit.peakBytes) << row.what;
        EXPECT_LE(cost.allocatedBytes, 2 * limit.allocatedBytes) << row.what;
    }
}

TEST_F(HeifLayoutTest, TheSmallestThumbnailThatFitsIsDecoded) {
    // Sides of whole coding blocks, which libheif's encoder writes as plain pictures.
    File file = photo(coded(384, 384), 384, 384);
    std::uint32_t id = 2;
    for (const int side : {256, 128, 192}) {
        file.picture(id, coded(side, side), side, side);
        file.references.push_back({"thmb", {id++, 1}});
    }
    const std::string bytes = file.bytes();
    const struct {
        int fit;
        int side;
    } rows[] = {{100, 128}, {150, 192}, {200, 256}, {300, 384}};
    for (const auto& row : rows) {
        const std::optional<HeifPicture> picture =
            decodeHeif(bytes, {row.fit, row.fit}, kLimit * 4);
        ASSERT_TRUE(picture) << row.fit;
        EXPECT_EQ(picture->width(), row.side) << row.fit;
    }
}

}  // namespace
}  // namespace nimbara::test
