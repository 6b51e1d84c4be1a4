// Where a text's characters lie and how many there are. A text that many records share (one
// QString handed on from row to row) is told by its place in constant time, without reading its
// characters; a table keyed by place keeps the text itself beside the key, so that its
// characters stay where they are and no other text can come to lie there while it is known.
#pragma once

#include <QString>

#include "platform/seeded_hash.h"

#include <cstddef>
#include <utility>

namespace nimbara::backup {

using TextPlace = std::pair<const QChar*, qsizetype>;

inline TextPlace placeOf(const QString& text) {
    return {text.constData(), text.size()};
}

struct TextPlaceHash {
    std::size_t operator()(const TextPlace& place) const {
        return SeededHash::combined(static_cast<const void*>(place.first), place.second);
    }
};

}  // namespace nimbara::backup
