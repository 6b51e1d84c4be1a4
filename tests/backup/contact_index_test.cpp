#include "backup/contact_index.h"
#include "backup/sqlite_db.h"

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

// A contact with its numbers and e-mail addresses one by one, as the address book gives them.
std::shared_ptr<PRContactNode> person(const QString& name, const std::vector<QString>& numbers,
                                      const std::vector<QString>& emails = {}) {
    auto contact = std::make_shared<PRContactNode>();
    contact->setContactName(name);
    std::vector<PRContactValue> phones, addresses;
    for (const QString& number : numbers) {
        contact->setContactPhone(joinedContactText(contact->contactPhone(), number));
        phones.push_back({QString(), number});
    }
    for (const QString& email : emails) {
        contact->setContactEmail(joinedContactText(contact->contactEmail(), email));
        addresses.push_back({QString(), email});
    }
    contact->setContactPhones(phones);
    contact->setContactEmails(addresses);
    return contact;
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

TEST(PhoneMatchTest, ANumberMatchesOneOfAContactsNumbersAloneAndItsLastSevenDigits) {
    // Whether the contact is found by both forms, by the plain one only (the message form wants
    // a middle of six characters), or by neither.
    enum Found { Both, PlainOnly, Never };
    const struct {
        const char* what;
        Found found;
        const char* number;
        std::vector<QString> numbers;
        std::vector<QString> emails{};
    } rows[] = {
        {"prefix, brackets, blanks, hyphens", Both, "+1 (555) 123-4567", {"5551234567"}},
        {"the other way round", Both, "5551234567", {"+1 (555) 123-4567"}},
        {"national and international", Both, "020 7946 0958", {"+44 20 7946 0958"}},
        {"dots", Both, "+15551234567", {"555.123.4567"}},
        {"dots the other way round", Both, "555.123.4567", {"5551234567"}},
        {"non-breaking spaces", Both, "+15551234567", {"+1\u00A0555\u00A0123\u00A04567"}},
        {"thin spaces", Both, "5551234567", {"555\u2009123\u20094567"}},
        {"non-breaking hyphens", Both, "+15551234567", {"555\u2011123\u20114567"}},
        {"slashes", Both, "5551234567", {"555/123/4567"}},
        {"em dashes", Both, "+15551234567", {"(555)\u2014123\u20144567"}},
        {"ideographic blank, minus", Both, "5551234567", {"555\u3000123\u2212456\uFF0D7"}},
        {"dots, last seven digits disagree", Never, "+15551234567", {"555.123.4560"}},
        {"letters, any case", Both, "1800flowers", {"1-800-FLOWERS"}},
        {"never across two numbers", Never, "555-012-3650", {"415 555 0123", "650 555 0199"}},
        {"nor a number and a short code", Never, "555 0123 611", {"415 555 0123", "611"}},
        {"the second number alone", Both, "+1 650 555 0199", {"415 555 0123", "650 555 0199"}},
        {"last seven digits disagree", Never, "9551234560", {"5551234567"}},
        {"the last six digits alone", Never, "51234567", {"5559234567"}},
        {"the last six digits of a short one", Never, "1234567", {"5559234567"}},
        {"a short code in a longer number", Never, "72404", {"+1 (272) 404-1234"}},
        {"a number holding a short code", Never, "+1 (272) 404-1234", {"72404"}},
        {"a short code and its equal", PlainOnly, "72404", {"72404"}},
        {"three digits and their equal", PlainOnly, "611", {"611"}},
        {"seven digits: a middle of four", PlainOnly, "1234567", {"5551234567"}},
        {"eight digits: a middle of six", Both, "51234567", {"5551234567"}},
        {"an e-mail address, any case", Both, "Priya@Mail.example", {}, {"priya@mail.EXAMPLE"}},
        {"only its equal", Never, "ya@mailbox.example", {}, {"priya@mailbox.example"}},
        {"an e-mail address with digits", Never, "ann1985@x.example", {"1985"}},
        {"a name without digits", Never, "Mom", {"Mom"}},
        {"empty", Never, "", {"5551234567"}},
        {"formatting alone", Never, "( ) - ", {"5551234567"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const ContactList contacts = {person("other", {"+1 212 555 0100"}, {"x@y.example"}),
                                      person("hit", row.numbers, row.emails)};
        for (const bool longMatch : {false, true}) {
            const bool found = row.found == Both || (row.found == PlainOnly && !longMatch);
            const std::string expected = found ? "hit" : "none";
            EXPECT_EQ(nameOf(findContactByPhone(contacts, row.number, longMatch)), expected);
            EXPECT_EQ(nameOf(ContactIndex(contacts).find(row.number, longMatch)), expected);
        }
    }
}

TEST(ContactIndexTest, NamesEveryNumberAsTheRuleDoes) {
    // Letters outside the basic plane, which Qt folds as whole characters.
    const QString upper = QString::fromUcs4(U"\U00010400\U00010401\U00010402\U00010403");
    const QString lower = QString::fromUcs4(U"\U00010428\U00010429\U0001042A\U0001042B");
    // A number and the contact each form names ("none": no contact).
    struct Named {
        QString number;
        const char* plain;
        const char* longMatch;
    };
    const std::vector<std::pair<std::vector<QString>, std::vector<Named>>> rows = {
        // The number shorter, longer, of equal length; the key long enough or not.
        {{"", "---", "null", " (555) 123-4567 999", " +1 555 987 6543", " 12"},
         {{"+1-555-123-4567", "none", "none"},
          {"5559876543", "4", "4"},
          {"5550000000", "none", "none"},
          {"12", "5", "none"},
          {"9999", "none", "none"},
          {"", "none", "none"},
          {"( ) - ", "none", "none"},
          {"---", "none", "none"},
          {"7", "none", "none"},
          {"5123456", "none", "none"},
          {"51234567", "none", "none"},
          {"9551234560", "none", "none"},
          {"0001234999", "none", "none"},
          {"+1 555 123 4567 999", "3", "3"},
          {"+1 555 123 4567 999 0", "none", "none"}}},
        // The first in order wins, whichever side the key was cut from.
        {{"4155550123 6505550123", "5550123", "41555501", "1800FLOWERS", "ΣΟΦΙΑ 12"},
         {{"5550123", "0", "none"},
          {"415555012399", "none", "none"},
          {"650-555-0123", "0", "0"},
          {"1800flowers", "3", "3"},
          {"18OOFLOWERS", "none", "none"},
          {"σοφια 12", "4", "none"},
          {"a5550123z", "0", "0"},
          {"55501", "none", "none"},
          {"+1 415 555 01", "2", "2"}}},
        // Dots, slashes, other blanks and dashes are filed as the number's digits alone.
        {{"555.123.4567", "555\u00A0123\u00A04567", "(555)\u2009123\u20114567", "020/7946/0958"},
         {{"+15551234567", "0", "0"}, {"555 123 4567", "0", "0"}, {"+44 20 7946 0958", "3", "3"}}},
        {{"5551234", "12" + upper, "1800flowers"},
         {{"12" + lower, "1", "1"},
          {upper, "none", "none"},
          {"9" + lower + "3", "none", "none"},
          {"1800FLOWERS", "2", "2"}}},
    };
    for (const auto& [phones, named] : rows) {
        const ContactList contacts = contactsWith(phones);
        ContactIndex index(contacts);
        for (const auto& [number, plain, longMatch] : named) {
            SCOPED_TRACE(number.toStdString());
            EXPECT_EQ(nameOf(index.find(number, false)), plain);
            EXPECT_EQ(nameOf(index.find(number, true)), longMatch);
            EXPECT_EQ(nameOf(findContactByPhone(contacts, number, false)), plain);
            EXPECT_EQ(nameOf(findContactByPhone(contacts, number, true)), longMatch);
        }
    }
    // The index names as the rule does over books of one to three short numbers and an address
    // each over a few characters, so that every length, overlap and shared key comes up.
    std::mt19937 random(48);
    const auto text = [&random](const char16_t* units, int most) {
        QString t;
        for (int i = std::uniform_int_distribution<int>(0, most)(random); i > 0; --i) {
            t += QChar(units[random() % std::char_traits<char16_t>::length(units)]);
        }
        return t;
    };
    ContactList contacts;
    std::vector<QString> numbers;
    for (int i = 0; i < 300; ++i) {
        std::vector<QString> phones(1 + random() % 3);
        std::generate(phones.begin(), phones.end(), [&] { return text(u"12aA- ", 12); });
        const QString email = text(u"1aA@", 4);
        contacts.push_back(person(QString::number(i), phones, {email}));
        numbers.insert(numbers.end(), phones.begin(), phones.end());
        numbers.push_back(email.toUpper());
    }
    for (int i = 0; i < 600; ++i) {
        numbers.push_back(text(u"12aA- ", 14));
    }
    expectNamedAsTheRuleDoes(contacts, numbers);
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
    // Numbers of every length hold no more than one does: nothing is made for a length.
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
    // The number's key is a 2 and a run of 1s; the contact's text is a longer run with that key
    // at its end.
    test::expectCostFollowsSize(
        [](int n) {
            const QString key = QString(u'2') + QString(3 * n - 1, u'1');
            const ContactList contacts = contactsWith({QString(2 * n, u'1') + key});
            const QString number = QString(n, u'9') + key;
            return [contacts, number] {
                ContactIndex index(contacts);
                EXPECT_EQ(index.find(number, true), contacts[0]);
            };
        },
        2000);
}

// A middle with a surrogate pair is searched by Qt, which may try most of it at every place of the
// other text: here the run of 1s after a letter outside the basic plane, at each place of the
// contact's longer run. The look-up is charged that product, so the budget of the database naming
// the number (its bytes, as a database's) refuses the search rather than running it.
TEST(ContactIndexTest, ASearchLeftToQtIsChargedTheProductItMayCost) {
    test::expectCostFollowsSize(
        [](int n) {
            const QString number =
                QString(n, u'2') + QString::fromUcs4(U"\U00010400") + QString(3 * n - 2, u'1');
            const ContactList contacts = contactsWith({QString(8 * n, u'1')});
            const std::uint64_t budget = sqliteWorkBudget(2 * (12 * n));
            return [contacts, number, budget] {
                std::uint64_t spent = 0;
                ContactIndex index(contacts,
                                   [&](std::uint64_t units) { return (spent += units) <= budget; });
                EXPECT_EQ(index.find(number, true), nullptr);
            };
        },
        500);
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

// Filing the contacts is the address book's work; a look-up is the work of the database whose
// records are named, the same however large the book.
TEST(ContactIndexTest, FilingIsChargedToTheBookAndLookUpsToTheirDatabase) {
    struct Units {
        std::uint64_t database = 0, book = 0, databaseAfterFiling = 0;
    };
    const auto name = [](int contacts) {
        Units units;
        ContactList book;
        for (int i = 0; i < contacts; ++i) {
            book.push_back(person(QString::number(i),
                                  {QStringLiteral("+1 415 %1").arg(2000000 + i)},
                                  {QStringLiteral("p%1@mail.example").arg(i)}));
        }
        ContactIndex index(
            book, [&units](std::uint64_t n) { return (units.database += n) > 0; },
            [&units](std::uint64_t n) { return (units.book += n) > 0; });
        units.databaseAfterFiling = units.database;
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(nameOf(index.find(QStringLiteral("415-%1").arg(2000000 + 5 * i), true)),
                      std::to_string(5 * i));
            index.find(QStringLiteral("P%1@MAIL.example").arg(i), true);
            index.find(QStringLiteral("+44 20 7%1").arg(8000000 + i), true);
        }
        return units;
    };
    const Units small = name(1000);
    const Units large = name(10000);
    EXPECT_EQ(small.databaseAfterFiling, 0u);
    EXPECT_EQ(large.databaseAfterFiling, 0u);
    EXPECT_EQ(large.database, small.database);
    EXPECT_GT(large.book, 9 * small.book);
}

// A book whose numbers all end in the same seven digits makes every look-up check them all: past
// the first few, the checks are the book's to pay, and its budget (in proportion to the texts it
// files) ends them.
TEST(ContactIndexTest, ABookCrowdingOneKeyIsBoundedByItsOwnBudget) {
    // Neither side's middle is found in the other: their digits before the key differ. `pad`
    // zeros on each side of those digits make the numbers longer.
    const auto crowded = [](int n, int pad = 0) {
        const QString zeros(pad, u'0');
        ContactList book;
        std::vector<QString> numbers;
        for (int i = 0; i < n; ++i) {
            book.push_back(person(QString::number(i), {u'1' + zeros + QString::number(100000 + i) +
                                                       zeros + QStringLiteral("5551234")}));
            numbers.push_back(u'2' + zeros + QString::number(105000 + i) + zeros +
                              QStringLiteral("5551234"));
        }
        return std::pair{book, numbers};
    };
    test::expectCostFollowsSize(
        [&crowded](int n) {
            auto [book, numbers] = crowded(n);
            return [book, numbers] {
                ContactIndex index(book, [](std::uint64_t) { return true; });
                for (const QString& number : numbers) {
                    EXPECT_EQ(index.find(number, false), nullptr);
                }
            };
        },
        500, false);
    auto [book, numbers] = crowded(2000);
    ContactIndex index(book, [](std::uint64_t) { return true; });
    for (const QString& number : numbers) {
        index.find(number, false);
    }
    EXPECT_TRUE(index.bookSpent());
    // A number among the first few of its key is still named.
    EXPECT_EQ(nameOf(index.find(QStringLiteral("+1 (100) 003-5551234"), false)), "3");
    // Numbers four times as long cost four times as much to check and bring as much more budget:
    // about as many look-ups are checked in full before it is spent.
    const auto lookUpsChecked = [&crowded](int pad) {
        auto [book, numbers] = crowded(100, pad);
        ContactIndex index(book, [](std::uint64_t) { return true; });
        std::size_t done = 0;
        for (; done < numbers.size() && !index.bookSpent(); ++done) {
            index.find(numbers[done], false);
        }
        return done;
    };
    const std::size_t shorter = lookUpsChecked(1000);
    const std::size_t longer = lookUpsChecked(4000);
    EXPECT_GE(4 * longer, 3 * shorter) << shorter << " against " << longer;
    EXPECT_LT(shorter, 100u);
}

}  // namespace
}  // namespace nimbara::backup
