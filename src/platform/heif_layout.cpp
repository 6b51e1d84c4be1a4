#include "platform/heif_layout.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace nimbara {

namespace {

// The most properties an association can name (a 15-bit index).
constexpr std::size_t kMaxProperties = 0x7fff;
// The most pieces one item's data may lie in (libheif reads no more).
constexpr std::size_t kMaxExtents = 32;
// A coded picture is padded to whole coding blocks, 64 pixels a side at most.
constexpr std::int64_t kCodingBlock = 64;
// A sequence parameter set states the coded size within its first bytes: more are never read.
constexpr std::size_t kParameterBytes = 512;

// Big-endian numbers and spans read from `bytes`; once a read runs past the end, every later read
// gives nothing and failed() says so.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t number(std::size_t size) {
        if (size > left()) {
            fail();
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value = value << 8 | static_cast<unsigned char>(bytes_[at_ + i]);
        }
        at_ += size;
        return value;
    }
    std::string_view take(std::uint64_t size) {
        if (size > left()) {
            fail();
            return {};
        }
        const std::string_view part = bytes_.substr(at_, static_cast<std::size_t>(size));
        at_ += static_cast<std::size_t>(size);
        return part;
    }
    std::size_t left() const { return bytes_.size() - at_; }
    std::size_t offset() const { return at_; }
    bool failed() const { return failed_; }

  private:
    void fail() {
        failed_ = true;
        at_ = bytes_.size();
    }
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

struct Box {
    std::string_view type;
    std::string_view payload;  // what follows the header
    std::string_view whole;
};

// Calls `each` with every box laid one after another in `bytes`. False when a box does not fit in
// `bytes`, there are more than `most`, or `each` says so.
template <typename Each>
bool forEachBox(std::string_view bytes, std::size_t most, Each each) {
    Reader reader(bytes);
    for (std::size_t count = 0; reader.left() > 0; ++count) {
        const std::size_t start = reader.offset();
        std::uint64_t size = reader.number(4);
        const std::string_view type = reader.take(4);
        if (size == 1) {
            size = reader.number(8);
        } else if (size == 0) {
            size = bytes.size() - start;  // to the end
        }
        if (count == most) {
            return false;
        }
        const std::string_view payload = reader.take(size - (reader.offset() - start));
        if (reader.failed() ||
            !each(Box{type, payload, bytes.substr(start, static_cast<std::size_t>(size))})) {
            return false;
        }
    }
    return true;
}

// A full box's version and flags, and what follows them.
struct Full {
    int version = 0;
    std::uint32_t flags = 0;
    std::string_view rest;
};
std::optional<Full> full(std::string_view payload) {
    Reader reader(payload);
    const auto version = static_cast<int>(reader.number(1));
    const auto flags = static_cast<std::uint32_t>(reader.number(3));
    if (reader.failed()) {
        return std::nullopt;
    }
    return Full{version, flags, payload.substr(4)};
}

bool sizeFieldValid(std::uint64_t size) {
    return size == 0 || size == 4 || size == 8;
}

// The bits of a coded parameter set with its emulation prevention bytes taken out.
class Bits {
  public:
    explicit Bits(std::string_view escaped) {
        int zeros = 0;
        for (const char c : escaped.substr(0, kParameterBytes)) {
            const auto byte = static_cast<unsigned char>(c);
            if (zeros >= 2 && byte == 3) {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            bytes_.push_back(byte);
        }
    }
    std::uint32_t bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (at_ >= bytes_.size() * 8) {
                failed_ = true;
                return 0;
            }
            value = value << 1 | ((bytes_[at_ / 8] >> (7 - at_ % 8)) & 1U);
            ++at_;
        }
        return value;
    }
    void skip(int count) {
        at_ += static_cast<std::size_t>(count);
        if (at_ > bytes_.size() * 8) {
            failed_ = true;
        }
    }
    // An unsigned Exp-Golomb number.
    std::uint64_t golomb() {
        int zeros = 0;
        while (bits(1) == 0) {
            if (failed_ || ++zeros > 31) {
                failed_ = true;
                return 0;
            }
        }
        return (std::uint64_t{1} << zeros) - 1 + bits(zeros);
    }
    bool failed() const { return failed_; }

  private:
    std::vector<unsigned char> bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The coded size an HEVC sequence parameter set states (the unit's two header bytes first).
std::optional<Size> codedSizeOf(std::string_view unit) {
    Bits bits(unit.substr(2));
    bits.skip(4);  // video parameter set
    const auto subLayers = static_cast<int>(bits.bits(3));
    if (subLayers > 6) {
        return std::nullopt;
    }
    bits.skip(1 + 88 + 8);  // nesting flag, general profile and level
    std::array<bool, 6> profile{};
    std::array<bool, 6> level{};
    for (int i = 0; i < subLayers; ++i) {
        profile[static_cast<std::size_t>(i)] = bits.bits(1) != 0;
        level[static_cast<std::size_t>(i)] = bits.bits(1) != 0;
    }
    if (subLayers > 0) {
        bits.skip(2 * (8 - subLayers));
    }
    for (int i = 0; i < subLayers; ++i) {
        bits.skip((profile[static_cast<std::size_t>(i)] ? 88 : 0) +
                  (level[static_cast<std::size_t>(i)] ? 8 : 0));
    }
    bits.golomb();  // sequence parameter set ID
    if (bits.golomb() == 3) {
        bits.skip(1);  // colour planes coded apart
    }
    const std::uint64_t width = bits.golomb();
    const std::uint64_t height = bits.golomb();
    if (bits.failed()) {
        return std::nullopt;
    }
    return Size{static_cast<std::int64_t>(width), static_cast<std::int64_t>(height)};
}

constexpr int kSequenceParameterSet = 33;

int unitType(std::string_view unit) {
    return unit.size() < 2 ? -1 : (static_cast<unsigned char>(unit[0]) >> 1) & 0x3f;
}

bool isAlpha(std::string_view auxType) {
    return auxType == "urn:mpeg:hevc:2015:auxid:1" || auxType == "urn:mpeg:avc:2015:auxid:1" ||
           auxType == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
}

int longest(Size size) {
    return static_cast<int>(std::max(size.width, size.height));
}

bool within(Size size, std::int64_t maxPixels) {
    return size.width > 0 && size.height > 0 && size.width <= maxPixels &&
           size.height <= maxPixels / size.width;
}

}  // namespace

// What decoding a coded picture costs (with its alpha, unless it is one), worked out once however
// often the picture is referenced.
struct HeifLayout::Coded {
    bool fits = false;
    std::int64_t pixels = 0;
    int side = 0;
};

struct HeifLayout::Budget {
    std::int64_t maxPixels = 0;
    std::int64_t coded = 0;  // pixels of the coded pictures decoded so far
    int side = 0;
    std::map<std::pair<std::uint32_t, bool>, Coded> known;
};

std::optional<HeifLayout> HeifLayout::read(std::string_view file) {
    std::optional<std::string_view> meta;
    bool twice = false;
    if (!forEachBox(file, kMaxHeifItems, [&](const Box& box) {
            if (box.type == "meta") {
                twice = twice || meta.has_value();
                meta = box.payload;
            }
            return true;
        })) {
        return std::nullopt;
    }
    const std::optional<Full> metaBox = meta ? full(*meta) : std::nullopt;
    if (!metaBox || twice) {
        return std::nullopt;
    }
    // The boxes of the item box that are read, each at most once.
    std::map<std::string_view, std::string_view> parts;
    if (!forEachBox(metaBox->rest, kMaxHeifItems, [&](const Box& box) {
            for (const std::string_view read : {"iinf", "iloc", "iref", "iprp", "idat", "pitm"}) {
                if (box.type == read) {
                    return parts.emplace(box.type, box.payload).second;
                }
            }
            return true;
        })) {
        return std::nullopt;
    }
    const auto part = [&](std::string_view type) {
        const auto at = parts.find(type);
        return at != parts.end() ? at->second : std::string_view();
    };
    HeifLayout layout;
    layout.file_ = file;
    layout.itemData_ = part("idat");
    if (!layout.readItems(part("iinf")) || !layout.readLocations(part("iloc")) ||
        !layout.readReferences(part("iref")) || !layout.readProperties(part("iprp"))) {
        return std::nullopt;
    }
    return layout;
}

// Items and their types.
bool HeifLayout::readItems(std::string_view iinf) {
    const std::optional<Full> info = full(iinf);
    if (!info) {
        return false;
    }
    Reader count(info->rest);
    count.number(info->version == 0 ? 2 : 4);
    if (count.failed()) {
        return false;
    }
    return forEachBox(info->rest.substr(count.offset()), kMaxHeifItems, [&](const Box& box) {
        if (box.type != "infe") {
            return true;
        }
        const std::optional<Full> entry = full(box.payload);
        if (!entry) {
            return false;
        }
        Reader reader(entry->rest);
        const auto id = static_cast<std::uint32_t>(reader.number(entry->version == 3 ? 4 : 2));
        std::string_view type;
        if (entry->version >= 2) {
            reader.number(2);  // protection
            type = reader.take(4);
        }
        Item& item = items_[id];
        if (reader.failed() || item.inInfo) {
            return false;
        }
        item.inInfo = true;
        item.type = type;
        return true;
    });
}

// Where each item's data lies.
bool HeifLayout::readLocations(std::string_view iloc) {
    const std::optional<Full> location = full(iloc);
    if (!location) {
        return true;  // no item has data
    }
    const int version = location->version;
    Reader reader(location->rest);
    const std::uint64_t sizes = reader.number(1);
    const std::uint64_t offsetSize = sizes >> 4;
    const std::uint64_t lengthSize = sizes & 0xf;
    const std::uint64_t more = reader.number(1);
    const std::uint64_t baseSize = more >> 4;
    const std::uint64_t indexSize = version >= 1 ? more & 0xf : 0;
    const std::uint64_t count = reader.number(version < 2 ? 2 : 4);
    if (version > 2 || !sizeFieldValid(offsetSize) || !sizeFieldValid(lengthSize) ||
        !sizeFieldValid(baseSize) || !sizeFieldValid(indexSize) || count > kMaxHeifItems) {
        return false;
    }
    for (std::uint64_t i = 0; i < count && !reader.failed(); ++i) {
        Item& item = items_[static_cast<std::uint32_t>(reader.number(version < 2 ? 2 : 4))];
        item.method = version >= 1 ? static_cast<int>(reader.number(2) & 0xf) : 0;
        const std::uint64_t source = reader.number(2);
        const std::uint64_t base = reader.number(baseSize);
        const std::uint64_t extents = reader.number(2);
        if (item.located || extents > kMaxExtents) {
            return false;
        }
        item.located = source == 0;  // data in another file is never read
        for (std::uint64_t e = 0; e < extents; ++e) {
            reader.number(indexSize);
            const std::uint64_t offset = reader.number(offsetSize);
            const std::uint64_t length = reader.number(lengthSize);
            // An offset that wraps lands where the check of the data refuses it.
            item.extents.push_back({base + offset, length});
        }
    }
    return !reader.failed();
}

// Who references whom.
bool HeifLayout::readReferences(std::string_view iref) {
    const std::optional<Full> references = full(iref);
    if (!references) {
        return true;  // none
    }
    const int idSize = references->version == 0 ? 2 : 4;
    return forEachBox(references->rest, kMaxHeifItems, [&](const Box& box) {
        Reader reader(box.payload);
        const auto from = static_cast<std::uint32_t>(reader.number(idSize));
        const std::uint64_t count = reader.number(2);
        const std::string_view to = reader.take(count * static_cast<std::uint64_t>(idSize));
        references_.push_back({box.type, from, to, idSize});
        return !reader.failed();
    });
}

// The properties, and which items have which.
bool HeifLayout::readProperties(std::string_view iprp) {
    std::optional<std::string_view> container;
    std::optional<std::string_view> associations;
    if (!forEachBox(iprp, kMaxHeifItems, [&](const Box& box) {
            if (box.type != "ipco" && box.type != "ipma") {
                return true;
            }
            std::optional<std::string_view>& slot = box.type == "ipco" ? container : associations;
            if (slot) {
                return false;
            }
            slot = box.payload;
            return true;
        })) {
        return false;
    }
    if (container && !forEachBox(*container, kMaxProperties, [&](const Box& box) {
            properties_.push_back(box.whole);
            return true;
        })) {
        return false;
    }
    const std::optional<Full> map = associations ? full(*associations) : std::nullopt;
    if (!map) {
        return true;
    }
    Reader reader(map->rest);
    const std::uint64_t count = reader.number(4);
    if (count > kMaxHeifItems) {
        return false;
    }
    for (std::uint64_t i = 0; i < count && !reader.failed(); ++i) {
        Item& item = items_[static_cast<std::uint32_t>(reader.number(map->version < 1 ? 2 : 4))];
        if (item.associated) {
            return false;
        }
        item.associated = true;
        const std::uint64_t links = reader.number(1);
        for (std::uint64_t l = 0; l < links; ++l) {
            const std::uint64_t link =
                (map->flags & 1) != 0 ? reader.number(2) & 0x7fff : reader.number(1) & 0x7f;
            item.properties.push_back(static_cast<std::uint16_t>(link));
        }
    }
    return !reader.failed();
}

const HeifLayout::Item* HeifLayout::item(std::uint32_t id) const {
    const auto at = items_.find(id);
    return at != items_.end() && at->second.inInfo ? &at->second : nullptr;
}

// The payload of the one property of `type` the item has; nothing when it has none or two.
std::optional<std::string_view> HeifLayout::property(const Item& item,
                                                     std::string_view type) const {
    std::optional<std::string_view> found;
    for (const std::uint16_t index : item.properties) {
        if (index == 0 || index > properties_.size()) {
            continue;
        }
        const std::string_view box = properties_[index - 1U];
        if (box.substr(4, 4) == type) {
            if (found) {
                return std::nullopt;
            }
            found = box.substr(Reader(box).number(4) == 1 ? 16 : 8);
        }
    }
    return found;
}

// The item's data, its pieces joined; nothing when a piece lies outside the file (or the item
// data box), names no length, or the pieces together are larger than the file.
std::optional<std::string> HeifLayout::data(const Item& item) const {
    if (!item.located || (item.method != 0 && item.method != 1)) {
        return std::nullopt;
    }
    const std::string_view source = item.method == 0 ? file_ : itemData_;
    std::uint64_t total = 0;
    for (const Extent& extent : item.extents) {
        if (extent.length == 0 || extent.offset > source.size() ||
            extent.length > source.size() - extent.offset || extent.length > file_.size() - total) {
            return std::nullopt;
        }
        total += extent.length;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(total));
    for (const Extent& extent : item.extents) {
        bytes.append(source.substr(static_cast<std::size_t>(extent.offset),
                                   static_cast<std::size_t>(extent.length)));
    }
    return bytes;
}

std::vector<std::uint32_t> HeifLayout::references(std::string_view type, std::uint32_t from) const {
    std::vector<std::uint32_t> ids;
    for (const Reference& reference : references_) {
        if (reference.type == type && reference.from == from) {
            Reader reader(reference.to);
            while (reader.left() > 0) {
                ids.push_back(static_cast<std::uint32_t>(reader.number(reference.idSize)));
            }
        }
    }
    return ids;
}

// The items that are the alpha channel of `id`.
std::vector<std::uint32_t> HeifLayout::alphaOf(std::uint32_t id) const {
    std::vector<std::uint32_t> alphas;
    for (const Reference& reference : references_) {
        const Item* aux = reference.type == "auxl" ? item(reference.from) : nullptr;
        const std::optional<std::string_view> auxC = aux ? property(*aux, "auxC") : std::nullopt;
        const std::optional<Full> box = auxC ? full(*auxC) : std::nullopt;
        if (!box || !isAlpha(box->rest.substr(0, box->rest.find('\0')))) {
            continue;
        }
        const std::vector<std::uint32_t> of = references("auxl", reference.from);
        if (std::find(of.begin(), of.end(), id) != of.end()) {
            alphas.push_back(reference.from);
        }
    }
    return alphas;
}

namespace {

std::optional<Size> declared(std::optional<std::string_view> ispe) {
    const std::optional<Full> box = ispe ? full(*ispe) : std::nullopt;
    if (!box) {
        return std::nullopt;
    }
    Reader reader(box->rest);
    const auto width = static_cast<std::int64_t>(reader.number(4));
    const auto height = static_cast<std::int64_t>(reader.number(4));
    if (reader.failed()) {
        return std::nullopt;
    }
    return Size{width, height};
}

// The largest coded size the parameter sets of a picture state, those of its decoder
// configuration ('hvcC') and those in its data; nothing when one can't be read or there is none.
std::optional<Size> largestCodedSize(std::string_view configuration, std::string_view data) {
    std::optional<Size> largest;
    const auto see = [&](std::string_view unit) {
        if (unitType(unit) != kSequenceParameterSet) {
            return true;
        }
        const std::optional<Size> size = codedSizeOf(unit);
        if (!size) {
            return false;
        }
        largest = Size{std::max(size->width, largest ? largest->width : 0),
                       std::max(size->height, largest ? largest->height : 0)};
        return true;
    };
    Reader header(configuration);
    header.take(22);
    const std::uint64_t arrays = header.number(1);
    for (std::uint64_t a = 0; a < arrays && !header.failed(); ++a) {
        header.number(1);
        const std::uint64_t units = header.number(2);
        for (std::uint64_t u = 0; u < units && !header.failed(); ++u) {
            if (!see(header.take(header.number(2)))) {
                return std::nullopt;
            }
        }
    }
    // libheif hands the data to the decoder as units each after its four-byte length.
    Reader units(data);
    while (units.left() > 0) {
        const std::string_view unit = units.take(units.number(4));
        if (units.failed() || !see(unit)) {
            return std::nullopt;
        }
    }
    if (header.failed()) {
        return std::nullopt;
    }
    return largest;
}

std::int64_t paddedToBlocks(std::int64_t side) {
    return (side + kCodingBlock - 1) / kCodingBlock * kCodingBlock;
}

// The canvas a grid's or an overlay's data states: a version and flags, then `between` bytes (a
// grid's rows and columns, an overlay's fill values), then the width and height, each of four
// bytes when the flags say so, else two.
std::optional<Size> canvasOf(std::string_view data, std::size_t between) {
    Reader reader(data);
    reader.number(1);
    const std::size_t field = (reader.number(1) & 1) != 0 ? 4 : 2;
    reader.take(between);
    const auto width = static_cast<std::int64_t>(reader.number(field));
    const auto height = static_cast<std::int64_t>(reader.number(field));
    return reader.failed() ? std::nullopt : std::optional<Size>(Size{width, height});
}

}  // namespace

const HeifLayout::Coded& HeifLayout::coded(std::uint32_t id, Budget& budget, bool alpha) const {
    const auto [at, first] = budget.known.try_emplace({id, alpha});
    Coded& cost = at->second;
    if (!first) {
        return cost;  // worked out before, or a loop back to a picture being worked out: no fit
    }
    const Item* picture = item(id);
    const std::optional<Size> size =
        picture && picture->type == "hvc1" ? declared(property(*picture, "ispe")) : std::nullopt;
    const std::optional<std::string_view> configuration =
        size ? property(*picture, "hvcC") : std::nullopt;
    const std::optional<std::string> bytes =
        configuration ? data(*picture) : std::optional<std::string>();
    const std::optional<Size> codedSize =
        bytes ? largestCodedSize(*configuration, *bytes) : std::nullopt;
    if (!codedSize || !within(*size, 2 * budget.maxPixels) ||
        codedSize->width > paddedToBlocks(size->width) ||
        codedSize->height > paddedToBlocks(size->height)) {
        return cost;
    }
    std::int64_t pixels = codedSize->width * codedSize->height;  // what the decoder builds
    int side = longest({paddedToBlocks(size->width), paddedToBlocks(size->height)});
    for (const std::uint32_t channel : alpha ? std::vector<std::uint32_t>() : alphaOf(id)) {
        const Coded& extra = coded(channel, budget, true);
        if (!extra.fits) {
            return cost;
        }
        pixels += extra.pixels;
        side = std::max(side, extra.side);
    }
    cost = Coded{true, pixels, side};
    return cost;
}

// Adds the coded picture `id` to what the budget has decoded: false once past it.
bool HeifLayout::add(std::uint32_t id, Budget& budget, bool alpha) const {
    const Coded& cost = coded(id, budget, alpha);
    budget.coded += cost.pixels;
    budget.side = std::max(budget.side, cost.side);
    return cost.fits && budget.coded <= 2 * budget.maxPixels;
}

std::optional<int> HeifLayout::decodeBound(std::uint32_t id, std::int64_t maxPixels) const {
    // Every side is then an int, padded to whole coding blocks too.
    maxPixels = std::min<std::int64_t>(maxPixels, std::numeric_limits<int>::max() / 2);
    const Item* picture = item(id);
    const std::optional<Size> size = picture ? declared(property(*picture, "ispe")) : std::nullopt;
    if (!size || !within(*size, maxPixels)) {
        return std::nullopt;
    }
    Budget budget;
    budget.maxPixels = maxPixels;
    budget.side = longest(*size);
    if (picture->type == "hvc1") {
        return add(id, budget, false) ? std::optional<int>(budget.side) : std::nullopt;
    }
    if (picture->type == "grid" || picture->type == "iovl") {
        // The canvas is what the item's data states, whatever size it declares.
        const std::optional<std::string> bytes = data(*picture);
        const std::optional<Size> canvas =
            bytes ? canvasOf(*bytes, picture->type == "grid" ? 2 : 8) : std::nullopt;
        if (!canvas || !within(*canvas, maxPixels)) {
            return std::nullopt;
        }
        budget.side = std::max(budget.side, longest(*canvas));
    } else if (picture->type != "iden") {
        return std::nullopt;
    }
    const std::vector<std::uint32_t> inputs = references("dimg", id);
    for (const std::uint32_t input : inputs) {
        if (!add(input, budget, false)) {
            return std::nullopt;
        }
    }
    for (const std::uint32_t channel : alphaOf(id)) {
        if (!add(channel, budget, true)) {
            return std::nullopt;
        }
    }
    return budget.side;
}

}  // namespace nimbara
