// The case-blind search gives what Qt's gives, letters whose folding is not plain ASCII and
// surrogate pairs included.
#include "backup/folded_search.h"

#include <gtest/gtest.h>

#include <QString>

#include <random>

namespace nimbara::backup {
namespace {

TEST(FoldedSearchTest, FindsWhatQtFinds) {
    const QString deseret = QString::fromUcs4(U"\U00010400\U00010428");
    const std::pair<QString, QString> rows[] = {
        {"+1 (415) 555-0188", "555-0188"},
        {"Priya@Mailbox.example", "priya@MAILBOX"},
        {"aaaaaaaaab", "aab"},
        {"abababac", "ababac"},
        {"abababab", "ababac"},
        {"STRASSE ſ \u212A", "s k"},  // long s and the Kelvin sign fold to "s" and "k"
        {"ΣΟΦΙΑ", "σοφια"},
        {"ς", "Σ"},
        {"\u0130stanbul", "istanbul"},
        {"12" + deseret + "3", deseret.toLower()},
        {"12" + deseret + "3", deseret.right(1)},
        {"x" + deseret, "x"},
        {"", "a"},
        {"a", ""},
    };
    for (const auto& [text, part] : rows) {
        EXPECT_EQ(containsFolded(text, part), text.contains(part, Qt::CaseInsensitive))
            << text.toStdString() << " / " << part.toStdString();
    }
    // Short texts over a few letters, so that every overlap of a part with itself comes up.
    std::mt19937 random(48);
    const auto some = [&random](int most) {
        static const char16_t kUnits[] = u"aAbB\u00DF\u212A\xD801\xDC00";
        QString t;
        for (int i = std::uniform_int_distribution<int>(0, most)(random); i > 0; --i) {
            t += QChar(kUnits[std::uniform_int_distribution<int>(0, 7)(random)]);
        }
        return t;
    };
    for (int i = 0; i < 20000; ++i) {
        const QString text = some(24);
        const QString part = some(6);
        ASSERT_EQ(containsFolded(text, part), text.contains(part, Qt::CaseInsensitive))
            << i << " " << text.toStdString() << " / " << part.toStdString();
    }
}

}  // namespace
}  // namespace nimbara::backup
