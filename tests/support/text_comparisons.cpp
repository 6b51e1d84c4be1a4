#include "text_comparisons.h"

#include <QStringView>

namespace {

thread_local std::uint64_t t_comparisons = 0;

}  // namespace

// The linker sends every call of QtPrivate::compareStrings(QStringView, QStringView,
// Qt::CaseSensitivity) made in the test program to the wrapper, which counts it and calls Qt's.
extern "C" {
int __real__ZN9QtPrivate14compareStringsE11QStringViewS0_N2Qt15CaseSensitivityE(
    QStringView a, QStringView b, Qt::CaseSensitivity cs) noexcept;

int __wrap__ZN9QtPrivate14compareStringsE11QStringViewS0_N2Qt15CaseSensitivityE(
    QStringView a, QStringView b, Qt::CaseSensitivity cs) noexcept {
    ++t_comparisons;
    return __real__ZN9QtPrivate14compareStringsE11QStringViewS0_N2Qt15CaseSensitivityE(a, b, cs);
}
}

namespace nimbara::test {

std::uint64_t textComparisons() {
    return t_comparisons;
}

}  // namespace nimbara::test
