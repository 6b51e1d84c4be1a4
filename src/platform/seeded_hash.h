// The hash of the tables keyed by texts (and numbers) a backup, a device or an opened file brings.
// A hash with a fixed seed (std::hash of a QString or a std::string) can be reversed ahead of time:
// a file crafted with many texts of one bucket makes every insertion and look-up walk them all, so
// that a few megabytes take hours. This one takes a seed drawn at random once per process, so no
// file can know which texts share a bucket.
#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace nimbara {

struct SeededHash {
    std::size_t operator()(QStringView text) const noexcept { return of(text, seed()); }
    std::size_t operator()(const QString& text) const noexcept { return of(text, seed()); }
    std::size_t operator()(const QByteArray& bytes) const noexcept { return of(bytes, seed()); }
    std::size_t operator()(std::string_view bytes) const noexcept { return of(bytes, seed()); }
    std::size_t operator()(const std::string& bytes) const noexcept { return of(bytes, seed()); }
    // Row ids and page numbers a file names: a file can give every key a multiple of a table's
    // bucket count, which the standard hash (the number itself) would put in one bucket.
    template <class T>
    requires std::is_integral_v<T> std::size_t operator()(T value) const noexcept {
        return of(value, seed());
    }

    // The hash of several parts together (texts, numbers, pointers), each hashed with a seed
    // that the seed and the parts before it make.
    template <class... Parts>
    static std::size_t combined(const Parts&... parts) noexcept {
        std::size_t hash = seed();
        ((hash = of(parts, hash)), ...);
        return hash;
    }

    // This process's seed, drawn when first needed.
    static std::size_t seed() noexcept;

  private:
    static std::size_t of(QStringView text, std::size_t seed) noexcept { return qHash(text, seed); }
    static std::size_t of(const QString& text, std::size_t seed) noexcept {
        return qHash(QStringView(text), seed);
    }
    static std::size_t of(const QByteArray& bytes, std::size_t seed) noexcept {
        return qHash(bytes, seed);
    }
    static std::size_t of(std::string_view bytes, std::size_t seed) noexcept {
        return qHashBits(bytes.data(), bytes.size(), seed);
    }
    static std::size_t of(const std::string& bytes, std::size_t seed) noexcept {
        return qHashBits(bytes.data(), bytes.size(), seed);
    }
    template <class T>
    requires std::is_arithmetic_v<T> || std::is_pointer_v<T>
    static std::size_t of(T value, std::size_t seed) noexcept { return qHash(value, seed); }
};

// Tables keyed by such texts.
template <class Value>
using TextMap = std::unordered_map<QString, Value, SeededHash>;
using TextSet = std::unordered_set<QString, SeededHash>;
template <class Value>
using StringMap = std::unordered_map<std::string, Value, SeededHash>;
using StringSet = std::unordered_set<std::string, SeededHash>;
// Tables keyed by row ids a file names.
template <class Value>
using IdMap = std::unordered_map<std::int64_t, Value, SeededHash>;
using IdSet = std::unordered_set<std::int64_t, SeededHash>;

}  // namespace nimbara
