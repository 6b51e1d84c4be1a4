// Finding one text in another without regard to case, in time linear in both.
//
// QString::contains(part, Qt::CaseInsensitive) tries the part at each place of the text and may
// compare most of it there before it fails, so a text and a part a backup chose (a long run of
// one letter with another letter in front of the part) cost their lengths multiplied. Here the
// part's case is folded once and the text's one unit at a time, and the search never goes back in
// the text (Knuth, Morris and Pratt), giving what Qt gives. A part with surrogate pairs, which Qt
// folds as whole characters, is left to Qt; its cost says so.
#pragma once

#include <QStringView>

#include <cstdint>

namespace nimbara::backup {

// Whether `text` contains `part`, as QString::contains(part, Qt::CaseInsensitive) says; an empty
// part is found in any text.
bool containsFolded(QStringView text, QStringView part);

// What containsFolded(text, part) may cost, one unit a character compared: the two lengths, or
// for a part with surrogates (searched by Qt) the part's length at every place of the text.
std::uint64_t containsFoldedCost(QStringView text, QStringView part);

}  // namespace nimbara::backup
