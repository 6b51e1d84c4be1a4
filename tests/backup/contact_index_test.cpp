#include "backup/contact_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cost_bound.h"
#include "cost_meter.h"

namespace nimbara::backup {
namespace {

ContactList contactsWith(const std::vector<QString>& phones) {
    ContactList contacts;
    for (const QString& phone : phones) {
        auto contact = std::make_shared<PRContactNode>();
        contact->setContactName(QString::number(contacts.size()));
        contact->setContactPhone(phone);
        contacts.push_back(phone == u"null" ? nullptr : contact);
    }
    return contacts;
}

std::string nameOf(const std::shared_ptr<PRContactNode>& contact) {
    return contact ? contact->contactName().toStdString() : "none";
}

void expectNamedAsTheRuleDoes(const ContactList& contacts, const std::vector<QString>& numbers) {
    ContactIndex index(contacts);
    for (const QString& number : numbers) {
        for (bool longMatch : {false, true}) {
            EXPECT_EQ(nameOf(index.find(number, longMatch)),
                      nameOf(findContactByPhone(contacts, number, longMatch)))
                << number.toStdString() << (longMatch ? " (long)" : "");
        }
    }
}

TEST(ContactIndexTest, NamesEveryNumberAsTheRuleDoes) {
    // Letters outside the basic plane, which Qt folds as whole characters.
    const QString upper = QString::fromUcs4(U"\U00010400\U00010401\U00010402\U00010403");
    const QString lower = QString::fromUcs4(U"\U00010428\U00010429\U0001042A\U0001042B");
    const std::vector<std::pair<std::vector<QString>, std::vector<QString>>> rows = {
        // The number shorter, longer, of equal length; the key long enough or not.
        {{"", "---", "null", " (555) 123-4567 999", " +1 555 987 6543", " 12"},
         {"+1-555-123-4567", "5559876543", "5550000000", "12", "9999", "", "( ) - ", "7", "5123456",
          "51234567", "9551234560", "0001234999", "+1 555 123 4567 999 0"}},
        // The first in order wins, whichever side the key was cut from.
        {{"4155550123 6505550123", "5550123", "41555501", "1800FLOWERS", "ΣΟΦΙΑ 12"},
         {"5550123", "415555012399", "650-555-0123", "1800flowers", "18OOFLOWERS", "σοφια 12",
          "a5550123z", "55501"}},
        {{"5551234", "12" + upper, "1800flowers"},
         {lower, upper, "9" + lower + "3", "1800FLOWERS"}},
    };
    for (const auto& [phones, numbers] : rows) {
        expectNamedAsTheRuleDoes(contactsWith(phones), numbers);
    }
    // Short texts over a few characters, so that every length and overlap comes up.
    std::mt19937 random(48);
    const auto text = [&random] {
        static const char16_t kUnits[] = u"12aA- ";
        QString t;
        for (int i = std::uniform_int_distribution<int>(0, 16)(random); i > 0; --i) {
            t += QChar(kUnits[std::uniform_int_distribution<int>(0, 5)(random)]);
        }
        return t;
    };
    std::vector<QString> phones(300), numbers(600);
    std::generate(phones.begin(), phones.end(), text);
    std::generate(numbers.begin(), numbers.end(), text);
    expectNamedAsTheRuleDoes(contactsWith(phones), numbers);
}

// What naming `numbers` from n contacts costs: the units the index counts and the bytes it holds.
struct NamingCost {
    std::uint64_t units = 0;
    std::size_t peakBytes = 0;
};

// n contacts of one or two numbers, or of 40 digits drawn at random.
ContactList someContacts(int n, bool randomDigits = false) {
    std::mt19937 random(n);
    std::vector<QString> phones;
    for (int i = 0; i < n; ++i) {
        QString digits;
        for (int d = 0; d < 40; ++d) {
            digits += QChar(char16_t(u'0' + random() % 10));
        }
        phones.push_back(randomDigits ? digits
                         : i % 3 == 0 ? QStringLiteral("+1 (415) 555-%1 650 5%1").arg(i)
                                      : QStringLiteral("+1 (415) 555-%1").arg(i));
    }
    return contactsWith(phones);
}

NamingCost costOfNaming(const ContactList& contacts, const std::vector<QString>& numbers) {
    NamingCost cost;
    cost.peakBytes = test::measureCost([&] {
                         ContactIndex index(contacts, [&cost](std::uint64_t units) {
                             cost.units += units;
                             return true;
                         });
                         for (std::size_t i = 0; i < numbers.size(); ++i) {
                             index.find(numbers[i], i % 3 == 0);
                         }
                     }).peakBytes;
    return cost;
}

// n calls, each from its own number (half of them a contact's), or all from one.
std::vector<QString> callers(int n, bool oneNumber) {
    std::vector<QString> numbers;
    for (int i = 0; i < n; ++i) {
        const int k = oneNumber ? 1 : i;
        numbers.push_back(k % 2 == 0 ? QStringLiteral("415555%1").arg(k)
                                     : QStringLiteral("+44 20 %1").arg(k));
    }
    return numbers;
}

TEST(ContactIndexTest, NamingCostFollowsTheContactsAndCallsNotTheirProduct) {
    for (bool oneNumber : {false, true}) {
        const NamingCost small = costOfNaming(someContacts(500), callers(500, oneNumber));
        const NamingCost large = costOfNaming(someContacts(2000), callers(2000, oneNumber));
        EXPECT_LT(large.units, 6 * small.units) << oneNumber;
        EXPECT_LT(large.peakBytes, 6 * small.peakBytes) << oneNumber;
    }
    // Numbers of every length: the tables made for them stay within a few entries per character
    // of the contacts (each alone holds up to one).
    std::vector<QString> lengths;
    for (int i = 1; i <= 40; ++i) {
        lengths.push_back(QString(i, u'9'));
    }
    const ContactList contacts = someContacts(2000, true);
    const NamingCost one = costOfNaming(contacts, {lengths[9]});
    const NamingCost every = costOfNaming(contacts, lengths);
    EXPECT_LT(every.peakBytes, 5 * one.peakBytes);
}

TEST(ContactIndexTest, AKeyAtTheEndOfALongRunCostsTheTextsLengthsNotTheirProduct) {
    // The number's key is "b" and a run of "a"; the contact's text is a longer run with that key
    // at its end.
    test::expectCostFollowsSize(
        [](int n) {
            const QString key = QString(u'b') + QString(3 * n - 1, u'a');
            const ContactList contacts = contactsWith({QString(2 * n, u'a') + key});
            const QString number = QString(n, u'y') + key;
            return [contacts, number] {
                ContactIndex index(contacts);
                EXPECT_EQ(index.find(number, true), contacts[0]);
            };
        },
        2000);
}

TEST(ContactIndexTest, StopsMatchingOnceTheSpendHookSaysNo) {
    const ContactList contacts = contactsWith({"5551234567", "5559876543"});
    std::uint64_t spent = 0;
    std::uint64_t allowed = UINT64_MAX;
    ContactIndex index(contacts, [&](std::uint64_t units) { return (spent += units) <= allowed; });
    EXPECT_EQ(index.find("555 123 4567", true).get(), contacts[0].get());
    allowed = spent;
    EXPECT_EQ(index.find("5559876543", true), nullptr);
    EXPECT_EQ(index.find("5551234567", false), nullptr);
    // A number matched before keeps its contact.
    EXPECT_EQ(index.find("5551234567", true).get(), contacts[0].get());
}

}  // namespace
}  // namespace nimbara::backup
