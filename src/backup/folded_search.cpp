#include "backup/folded_search.h"

#include <QString>
#include <QVarLengthArray>

#include <algorithm>

namespace nimbara::backup {

namespace {

bool hasSurrogates(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
}

// A unit folded as Qt folds it outside a surrogate pair (a surrogate stays as it is).
char16_t folded(QChar c) {
    return c.toCaseFolded().unicode();
}

}  // namespace

bool containsFolded(QStringView text, QStringView part) {
    const qsizetype m = part.size();
    if (m == 0) {
        return true;
    }
    if (m > text.size()) {
        return false;
    }
    if (hasSurrogates(part)) {
        return text.contains(part, Qt::CaseInsensitive);
    }
    // A unit of the text that is a surrogate never equals a unit of the part, folded or not, so
    // the text is folded unit by unit whatever it holds.
    QVarLengthArray<char16_t, 64> pattern(m);
    std::transform(part.begin(), part.end(), pattern.begin(), folded);
    // border[i]: the length of the longest proper prefix of pattern[0..i] that also ends it.
    QVarLengthArray<qsizetype, 64> border(m);
    border[0] = 0;
    for (qsizetype i = 1, k = 0; i < m; ++i) {
        while (k > 0 && pattern[i] != pattern[k]) {
            k = border[k - 1];
        }
        if (pattern[i] == pattern[k]) {
            ++k;
        }
        border[i] = k;
    }
    qsizetype matched = 0;
    for (const QChar c : text) {
        const char16_t unit = folded(c);
        while (matched > 0 && pattern[matched] != unit) {
            matched = border[matched - 1];
        }
        if (pattern[matched] == unit && ++matched == m) {
            return true;
        }
    }
    return false;
}

std::uint64_t containsFoldedCost(QStringView text, QStringView part) {
    const auto n = static_cast<std::uint64_t>(text.size());
    const auto m = static_cast<std::uint64_t>(part.size());
    if (m == 0 || m > n || !hasSurrogates(part)) {
        return n + m;
    }
    return n + m * (n - m + 1);
}

}  // namespace nimbara::backup
