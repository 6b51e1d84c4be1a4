// How deeply a property list nests its arrays and dictionaries, measured before the data reaches
// a parser: libplist builds and frees its trees recursively, so a list nested a few hundred
// thousand levels deep would exhaust the stack there.
//
// The measure never recurses and takes time linear in the data and memory in proportion to the
// depth limit only. XML is scanned the way libplist tokenises it (processing instructions,
// comments, the document type, character data and the text of leaf elements are skipped; an
// empty <dict/> or <array/> does not nest); where the XML is malformed the scan goes on, so it can
// only find the list deeper than the parser would. A binary list is walked along its object
// references with an explicit stack; a reference that is out of range makes it damaged, and a
// container that holds itself ends at the depth limit.
//
// The same scan bounds what reading the list will cost. libplist rebuilds a shared object of a
// binary list for every reference to it, so a few megabytes of references to one large
// dictionary become gigabytes: the scan counts the objects along every reference, as they will be
// rebuilt, and refuses a list that would take more than kPlistExpansionFactor times its own
// bytes. Each reference counts at least a node, so the walk itself ends within a share of that
// bound. An XML list shares nothing, and none of its elements turns into more than a node and its
// decoded text; but libplist compares each key it adds to a dictionary with the keys already
// there, and moves the rest of a text over each character reference it decodes. In a dictionary
// of up to 250 keys a key is compared with each before it: at most 249 comparisons of a key, so
// such dictionaries cost in proportion to the list's bytes (at worst about 80 ns a byte, where an
// ordinary list reads in about 12), bounded as the list's bytes are. Past 250 keys a key is
// compared with those in its bucket of a table, which keys made to share a bucket turn into a
// cost growing with the square of their number: the scan counts those comparisons, and the
// moves, and refuses a list that would take too many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbara {

// Arrays and dictionaries nest at most this deep in any property list we read; the outermost
// container is level 1.
inline constexpr int kMaxPlistDepth = 256;

// What PlistValue::parse says should a parsed tree turn out deeper than this measure found:
// never, while the measure follows the parser (the fuzz target checks that).
inline constexpr const char* kPlistDeeperThanMeasured = "The property list nests too deeply.";

// What an object of a binary list is counted as once read: while a list is read, libplist's node
// and the value made from it are both alive, and together take this many bytes at the peak
// (measured on arrays of millions of objects); its text or data comes on top.
inline constexpr std::uint64_t kPlistNodeBytes = 212;
// A binary list may take at most this many times its own bytes once read, plus the allowance:
// the peak memory of reading it. An object takes at least three bytes of the file (its marker, a
// reference to it and its offset) and writers share repeated keys, strings and numbers, not
// containers: lists shaped like a device's values, a Manifest.plist, a Safari history or
// bookmarks list come to 20 to 27 times their bytes, an archive of small objects to 56, and
// arrays of small dictionaries whose keys and values are all shared to 90 (the allowance covers
// such lists up to a few hundred kilobytes).
inline constexpr std::uint64_t kPlistExpansionFactor = 106;
inline constexpr std::uint64_t kPlistExpansionAllowance = 4ull << 20;
// The allowance for a list read once per row of a database (a Manifest.db file description, a
// few hundred bytes that read into a few dozen objects): a blob of a hundred bytes may not
// expand into tens of thousands of objects, row after row.
inline constexpr std::uint64_t kPlistRowAllowance = 16ull << 10;
// Past 250 keys libplist files them in a table of 4096 buckets, comparing a new key twice with
// each key in its bucket; each comparison counts 1 + its length / 64. Keys crafted to share a
// bucket take this many in about a tenth of a second, where 100,000 ordinary keys take about 2.5
// million.
inline constexpr std::uint64_t kMaxXmlHashedKeyVisits = 1ull << 24;
// The bytes libplist moves decoding the character references of an XML list's texts: each
// reference moves the rest of its stretch of text (up to a comment or CDATA section). This many
// take about half a second.
inline constexpr std::uint64_t kMaxXmlReferenceBytes = 1ull << 32;

// The sentence a property list refused for what reading it would take begins with this.
inline constexpr const char* kPlistTooLarge = "The property list is too large to read";
// True when `problem` (from plistNestingProblem or PlistValue::parse) is such a refusal.
bool isPlistTooLarge(std::string_view problem);

// True when the data starts like a binary property list ("bplist00").
bool isBinaryPlist(const void* data, std::size_t length);

// nullopt when the property list in `data` nests at most `maxDepth` levels and stays within the
// bounds above, a binary one taking at most kPlistExpansionFactor times its bytes plus
// `allowance` once read; otherwise a sentence saying why it is refused.
std::optional<std::string> plistNestingProblem(const void* data, std::size_t length,
                                               int maxDepth = kMaxPlistDepth,
                                               std::uint64_t allowance = kPlistExpansionAllowance);

}  // namespace nimbara
