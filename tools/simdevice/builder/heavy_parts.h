// What the heavy user's device is made of (heavy_device.h): a seeded random source that gives the
// same device on every machine, phone numbers of five countries written in the forms people and
// devices write them, names and e-mail addresses, message texts, and small stand-ins for the files
// people send (the right leading bytes, a few hundred bytes long).
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace nimbara::simdev::heavy {

// splitmix64: the same numbers from the same seed everywhere.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // From 0 to n - 1 (0 when n is 0).
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
    // From low to high, both included.
    int between(int low, int high) {
        return low + static_cast<int>(below(static_cast<std::uint64_t>(high - low + 1)));
    }
    // True with probability `p`.
    bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[below(items.size())];
    }

  private:
    std::uint64_t state_;
};

enum class Country { US, UK, DE, FR, IT };

// How a number is written. The first five are how handles and dialled numbers come; the last is
// how people type a number into a card ("+44 (0)7946 095812", "+1 (415) 555-0188").
enum class NumberShape { International, National, Spaced, Bracketed, Hyphenated, CardStyle };

const char* shapeName(NumberShape shape);

struct PhoneNumber {
    Country country = Country::US;
    std::string nsn;  // the national significant number: digits without country code or trunk 0
    // The number written in `shape`.
    std::string written(NumberShape shape) const;
    // Its last seven digits, which no two numbers of one device share.
    std::string tail() const { return nsn.substr(nsn.size() - 7); }
};

// Hands out numbers whose last seven digits differ from every number handed out before.
class NumberSource {
  public:
    NumberSource(Random& random) : random_(random) {}
    // A number of a country chosen by how often the device's people come from it.
    PhoneNumber next();
    PhoneNumber next(Country country);
    // A US number of ten digits made of `digits` (its area code first) and free digits where
    // `digits` is shorter, placed at `at` (0: the number begins with them, else it ends with
    // them); its last seven digits are made unique by the free digits. Empty when no free digits
    // make it unique.
    PhoneNumber usNumberAround(const std::string& digits, bool atEnd);
    bool taken(const std::string& tail) const { return tails_.contains(tail); }

  private:
    std::string freeTail();
    Random& random_;
    std::uint64_t counter_ = 0;
    std::unordered_set<std::string> tails_;
};

// Unique "First Last" names (and a few one-word ones, "Mom"), in a shuffled order.
class NameSource {
  public:
    explicit NameSource(Random& random);
    struct Name {
        std::string first;
        std::string last;  // empty for a one-word name
        std::string full() const { return last.empty() ? first : first + " " + last; }
    };
    Name next();
    // How many names it can give.
    static std::size_t capacity();

  private:
    Random& random_;
    std::vector<std::uint32_t> order_;
    std::size_t used_ = 0;
    std::size_t singlesUsed_ = 0;
};

// An e-mail address for a person, unique among those it gave.
class EmailSource {
  public:
    explicit EmailSource(Random& random) : random_(random) {}
    std::string forPerson(const NameSource::Name& name);
    std::string forStranger();

  private:
    std::string unique(std::string local, const std::string& domain);
    Random& random_;
    std::unordered_set<std::string> taken_;
};

// The text with its ASCII capitals made small.
std::string lowerAscii(std::string text);

// A short code of `digits` digits not given before.
std::string shortCode(Random& random, int digits, std::unordered_set<std::string>& taken);

// A message's words, a caption, a note's lines, an event's title, a group's name.
std::string messageText(Random& random);
std::string captionText(Random& random);
std::string noteLine(Random& random);
std::string eventTitle(Random& random);
std::string groupName(Random& random, int index);
std::string pdfName(Random& random);

// `count` items made by `make(i)` for i from 0.
template <class Make>
auto madeItems(int count, Make&& make) {
    std::vector<decltype(make(0))> items;
    for (int i = 0; i < count; ++i) {
        items.push_back(make(i));
    }
    return items;
}

// Where `count` rows to be deleted go among `live` rows: sorted places from 0 to half of `live`
// (a row to be deleted goes before the live row of its place). There, deleted among live rows,
// they leave their cells in full pages, which keep enough rows not to be rebuilt, as most
// deletions on a device do: the last page of a table written in order may hold only a few rows,
// and SQLite rebuilds a page left less than a third full, overwriting what was freed in it.
std::vector<std::size_t> deletedPlaces(std::size_t live, int count, Random& random);

// `live` with `deleted` spread among them by deletedPlaces; returns the positions of the deleted.
template <class Item>
std::vector<std::size_t> spreadAmong(std::vector<Item>& live, std::vector<Item> deleted,
                                     Random& random) {
    const std::vector<std::size_t> places =
        deletedPlaces(live.size(), static_cast<int>(deleted.size()), random);
    std::vector<Item> all;
    all.reserve(live.size() + deleted.size());
    std::vector<std::size_t> positions;
    std::size_t next = 0;
    for (std::size_t i = 0; i <= live.size(); ++i) {
        for (; next < places.size() && places[next] == i; ++next) {
            positions.push_back(all.size());
            all.push_back(std::move(deleted[next]));
        }
        if (i < live.size()) {
            all.push_back(std::move(live[i]));
        }
    }
    live = std::move(all);
    return positions;
}

// Deletes from the database at `file` the rows written at `positions`, their cells left in the
// free space: for each (table, column), the row whose column holds `firstKey` plus the position.
void deleteWritten(const std::filesystem::path& file,
                   std::initializer_list<std::pair<const char*, const char*>> keys,
                   const std::vector<std::size_t>& positions, std::int64_t firstKey = 1);

// Kinds of files people send in messages.
enum class FileKind { Jpeg, Heic, Mov, Pdf, VCard };
const char* fileKindName(FileKind kind);  // "JPEG", "HEIC", ...
const char* mimeTypeOf(FileKind kind);
// A few hundred bytes with the kind's leading bytes (a HEIC image its "ftypheic" box; a JPEG image
// is a real picture of a few pixels); a vCard is the card of `cardName`.
std::string standInFile(FileKind kind, std::uint64_t seed, const std::string& cardName = {});

}  // namespace nimbara::simdev::heavy
