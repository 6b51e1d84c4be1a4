#include "heavy_parts.h"

#include "generated_images.h"
#include "leftover_rows.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace nimbara::simdev::heavy {

namespace {

struct CountryForm {
    Country country;
    const char* code;
    const char* trunk;        // the national prefix dropped after the country code
    std::vector<int> groups;  // how the national number is split when spaced
    int weight;               // of 100 people
};

const std::array<CountryForm, 5> kCountries = {{
    {Country::US, "1", "", {3, 3, 4}, 60},
    {Country::UK, "44", "0", {4, 6}, 15},
    {Country::DE, "49", "0", {3, 7}, 10},
    {Country::FR, "33", "0", {1, 2, 2, 2, 2}, 8},
    {Country::IT, "39", "", {3, 3, 4}, 7},
}};

const CountryForm& formOf(Country country) {
    return kCountries[static_cast<std::size_t>(country)];
}

const std::vector<std::string> kAreaCodes = {"415", "650", "510", "408", "212", "646", "312",
                                             "617", "303", "206", "512", "305", "404", "702"};

std::string digits(Random& random, std::size_t count, bool leadingZero = true) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const int low = (i == 0 && !leadingZero) ? 2 : 0;
        out += static_cast<char>('0' + random.between(low, 9));
    }
    return out;
}

// The national number split into the country's groups, joined by `separator`; the first group
// is returned apart in `first` when asked for.
std::string grouped(const PhoneNumber& number, const char* separator,
                    std::string* first = nullptr) {
    std::string out;
    std::size_t at = 0;
    const std::vector<int>& groups = formOf(number.country).groups;
    for (std::size_t g = 0; g < groups.size() && at < number.nsn.size(); ++g) {
        const std::size_t length =
            g + 1 == groups.size() ? std::string::npos : static_cast<std::size_t>(groups[g]);
        const std::string part = number.nsn.substr(at, length);
        at += part.size();
        if (g == 0 && first != nullptr) {
            *first = part;
            continue;
        }
        out += (out.empty() ? "" : separator) + part;
    }
    return out;
}

const std::vector<std::string> kFirstNames = {
    "Amelia",  "Bruno",  "Chiara", "Dmitri", "Emeka",    "Frida",  "Hana",    "Isaac",  "Josefine",
    "Mateo",   "Noor",   "Priya",  "Rafael", "Oskar",    "Lena",   "Tomas",   "Aisha",  "Benedikt",
    "Camille", "Diego",  "Elif",   "Farid",  "Greta",    "Hugo",   "Ines",    "Jonas",  "Keiko",
    "Liam",    "Maya",   "Nils",   "Olga",   "Pablo",    "Quinn",  "Rosa",    "Sven",   "Tara",
    "Umar",    "Vera",   "Wen",    "Xavier", "Yara",     "Zeynep", "Anton",   "Bianca", "Carlos",
    "Dora",    "Emil",   "Fatima", "Gustav", "Helena",   "Ivan",   "Julia",   "Karim",  "Lucia",
    "Marek",   "Nadia",  "Otto",   "Paula",  "Ravi",     "Sofia",  "Theo",    "Ursula", "Viktor",
    "Wanda",   "Yusuf",  "Zoe",    "Adele",  "Bilal",    "Clara",  "Darius",  "Esther", "Felix",
    "Gloria",  "Henrik", "Ida",    "Jamal",  "Klara",    "Lars",   "Mina",    "Oliver", "Petra",
    "Rohan",   "Selma",  "Timo",   "Uma",    "Valentin", "Wilma",  "Yannick", "Anouk",  "Boris",
    "Celine",  "Dario",  "Eva",    "Fabio",  "Gemma",    "Hector", "Irene",   "Jasper", "Kamala",
    "Leon"};

const std::vector<std::string> kLastNames = {
    "Hartwell", "Castellane", "Ventimiglia", "Volkonsky", "Okonkwo",  "Lindqvist", "Takeda",
    "Mbeki",    "Albrecht",   "Quintana",    "Haddad",    "Raman",    "Moreno",    "Brandt",
    "Novak",    "Fischer",    "Rossi",       "Dubois",    "Schmidt",  "Garcia",    "Kowalski",
    "Jensen",   "Nakamura",   "Okafor",      "Petrov",    "Silva",    "Yilmaz",    "Laurent",
    "Bianchi",  "Weber",      "Martin",      "Keller",    "Hoffmann", "Conti",     "Moreau",
    "Svensson", "Nielsen",    "Kim",         "Chen",      "Patel",    "Singh",     "Khan",
    "Cohen",    "Levi",       "Murphy",      "Walsh",     "Byrne",    "Kelly",     "Dunn",
    "Fraser",   "Grant",      "Hughes",      "Irving",    "Jordan",   "Knight",    "Lambert",
    "Mercer",   "Nash",       "Osborne",     "Price",     "Quinlan",  "Reyes",     "Santos",
    "Torres",   "Upton",      "Vargas",      "Wagner",    "Young",    "Zimmer",    "Andersen",
    "Berger",   "Costa",      "Dietrich",    "Esposito",  "Ferrari",  "Gallo",     "Hansen",
    "Ivanova",  "Janssen",    "Kaur",        "Lopez",     "Meyer",    "Nowak",     "Olsen",
    "Pereira",  "Ricci",      "Schulz",      "Tanaka",    "Urban",    "Vogel",     "Wolf",
    "Xu",       "Yamamoto",   "Zanetti",     "Abbott",    "Barker",   "Carver",    "Doyle",
    "Ellis",    "Flynn",      "Gibson",      "Harper",    "Ingram",   "Jarvis",    "Kemp",
    "Lowe",     "Marsh",      "Norris",      "Owens",     "Pryce",    "Rowe",      "Shaw",
    "Tate",     "Vance",      "Webb",        "Yates",     "Ashby",    "Blake",     "Crane",
    "Drake"};

const std::vector<std::string> kSingleNames = {"Mom",     "Dad",      "Grandma", "Grandpa",
                                               "Coach",   "Landlord", "Nana",    "Babysitter",
                                               "Plumber", "Dentist",  "Vet",     "Office"};

const std::vector<std::string> kDomains = {"mailbox.example", "post.example", "inbox.example",
                                           "correo.example", "webmail.example"};
const std::vector<std::string> kStrangerLocals = {"noreply", "orders", "info",   "support",
                                                  "hello",   "team",   "alerts", "booking"};
const std::vector<std::string> kStrangerDomains = {"shop.example",     "bank.example",
                                                   "airline.example",  "club.example",
                                                   "delivery.example", "clinic.example"};

const std::vector<std::string> kOpeners = {
    "Hey!",   "Morning,",    "Quick question:", "So",       "Ok,",     "Haha",
    "Sorry,", "Good news:",  "Heads up,",       "Btw",      "Thanks!", "Honestly",
    "Yes,",   "No worries,", "Wait,",           "Hi there,"};
const std::vector<std::string> kMiddles = {"are we still on for tonight",
                                           "I'm running ten minutes late",
                                           "can you pick up bread on the way",
                                           "the meeting moved to Thursday",
                                           "did you see the game last night",
                                           "I left my keys at your place",
                                           "the package arrived this morning",
                                           "let's do lunch on Friday",
                                           "I'll call you after work",
                                           "the kids loved the park",
                                           "the train is delayed again",
                                           "can you send me the address",
                                           "I booked the table for eight",
                                           "don't forget the tickets",
                                           "the photos from the weekend are great",
                                           "I'm at the station now",
                                           "happy birthday",
                                           "my flight lands at 6",
                                           "we need milk and eggs",
                                           "the heating is broken again"};
const std::vector<std::string> kClosers = {"?",
                                           ".",
                                           "!",
                                           " \xF0\x9F\x98\x82",
                                           " \xF0\x9F\x91\x8D",
                                           " \xE2\x9D\xA4\xEF\xB8\x8F",
                                           " :)",
                                           "...",
                                           " \xF0\x9F\x99\x8F",
                                           " see you soon."};
const std::vector<std::string> kCaptions = {
    "Look at this!", "Here you go",        "From today",       "The view from the top",
    "My new place",  "Can you sign this?", "The receipt",      "Tickets attached",
    "His card",      "Us at the lake",     "Before and after", "Found it"};
const std::vector<std::string> kNoteWords = {
    "groceries",     "passwords hint", "gift ideas",  "packing list", "recipe",    "books to read",
    "meeting notes", "car service",    "garden plan", "budget",       "call list", "ideas"};
const std::vector<std::string> kEventWords = {"Dentist",  "Team sync", "Yoga",     "Parent evening",
                                              "Flight",   "Dinner",    "Haircut",  "Car service",
                                              "Birthday", "Book club", "Football", "Doctor"};
const std::vector<std::string> kGroupWords = {
    "Family",   "Climbing crew", "Book club", "Neighbours",  "Office",  "Wedding party",
    "Ski trip", "Parents",       "Band",      "Five-a-side", "Cousins", "Lisbon 2024"};
const std::vector<std::string> kPdfNames = {"Boarding pass", "Invoice",      "Lease agreement",
                                            "Menu",          "Tickets",      "Itinerary",
                                            "Payslip",       "School letter"};

std::string filler(std::size_t size, std::uint64_t seed) {
    Random random(seed * 0x9E3779B97F4A7C15ull + 1);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(random.next() & 0xFF);
    }
    return out;
}

std::string bigEndian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

}  // namespace

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::uint64_t Random::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

const char* shapeName(NumberShape shape) {
    switch (shape) {
        case NumberShape::International:
            return "international";
        case NumberShape::National:
            return "national";
        case NumberShape::Spaced:
            return "spaced";
        case NumberShape::Bracketed:
            return "bracketed";
        case NumberShape::Hyphenated:
            return "hyphenated";
        case NumberShape::CardStyle:
            return "as typed into a card";
    }
    return "";
}

std::string PhoneNumber::written(NumberShape shape) const {
    const CountryForm& form = formOf(country);
    const std::string code = std::string("+") + form.code;
    const bool us = country == Country::US;
    std::string first;
    switch (shape) {
        case NumberShape::International:
            return code + nsn;
        case NumberShape::National:
            return form.trunk + nsn;
        case NumberShape::Spaced:
            return code + " " + grouped(*this, " ");
        case NumberShape::Bracketed: {
            const std::string rest = grouped(*this, us ? "-" : " ", &first);
            return std::string("(") + form.trunk + first + ") " + rest;
        }
        case NumberShape::Hyphenated:
            return form.trunk + grouped(*this, "-");
        case NumberShape::CardStyle:
            if (us) {
                const std::string rest = grouped(*this, "-", &first);
                return code + " (" + first + ") " + rest;
            }
            if (*form.trunk == '\0') {
                return code + " " + grouped(*this, " ");
            }
            return code + " (" + form.trunk + ")" + grouped(*this, " ");
    }
    return nsn;
}

std::string NumberSource::freeTail() {
    // An odd multiplier prime to 10 walks all 10^7 tails before repeating.
    static constexpr std::uint64_t kSpace = 10'000'000;
    static constexpr std::uint64_t kStep = 4'657'391;
    const std::uint64_t offset = 1'234'567;
    for (;;) {
        const std::uint64_t value = (kStep * counter_++ + offset) % kSpace;
        char text[8];
        std::snprintf(text, sizeof text, "%07llu", static_cast<unsigned long long>(value));
        if (tails_.insert(text).second) {
            return text;
        }
    }
}

PhoneNumber NumberSource::next() {
    int roll = random_.between(0, 99);
    for (const CountryForm& form : kCountries) {
        if (roll < form.weight) {
            return next(form.country);
        }
        roll -= form.weight;
    }
    return next(Country::US);
}

PhoneNumber NumberSource::next(Country country) {
    const std::string tail = freeTail();
    switch (country) {
        case Country::US:
            return {country, random_.pick(kAreaCodes) + tail};
        case Country::UK:
            return {country, std::string("7") + digits(random_, 2) + tail};
        case Country::DE:
            return {country, std::string("15") + digits(random_, 1) + tail};
        case Country::FR:
            return {country,
                    std::string(random_.chance(0.7) ? "6" : "7") + digits(random_, 1) + tail};
        case Country::IT:
            return {country, std::string("3") + digits(random_, 2) + tail};
    }
    return {country, tail};
}

PhoneNumber NumberSource::usNumberAround(const std::string& fixed, bool atEnd) {
    if (fixed.size() > 9) {
        return {};
    }
    const std::size_t free = 10 - fixed.size();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string nsn =
            atEnd ? digits(random_, free, false) + fixed : fixed + digits(random_, free);
        const PhoneNumber number{Country::US, nsn};
        if (tails_.insert(number.tail()).second) {
            return number;
        }
    }
    return {};
}

NameSource::NameSource(Random& random) : random_(random) {
    order_.resize(kFirstNames.size() * kLastNames.size());
    for (std::size_t i = 0; i < order_.size(); ++i) {
        order_[i] = static_cast<std::uint32_t>(i);
    }
    for (std::size_t i = order_.size(); i > 1; --i) {
        std::swap(order_[i - 1], order_[random_.below(i)]);
    }
}

std::size_t NameSource::capacity() {
    return kFirstNames.size() * kLastNames.size() + kSingleNames.size();
}

NameSource::Name NameSource::next() {
    const bool single = (used_ + singlesUsed_) % 50 == 49 && singlesUsed_ < kSingleNames.size();
    if (single || used_ == order_.size()) {
        return {kSingleNames.at(singlesUsed_++), {}};
    }
    const std::uint32_t at = order_[used_++];
    return {kFirstNames[at / kLastNames.size()], kLastNames[at % kLastNames.size()]};
}

std::string EmailSource::unique(std::string local, const std::string& domain) {
    std::string address = local + "@" + domain;
    while (!taken_.insert(lowerAscii(address)).second) {
        local += static_cast<char>('0' + random_.between(0, 9));
        address = local + "@" + domain;
    }
    return address;
}

std::string EmailSource::forPerson(const NameSource::Name& name) {
    const std::string first = lowerAscii(name.first.substr(0, name.first.find(' ')));
    const std::string last = lowerAscii(name.last);
    std::string local;
    switch (last.empty() ? 4 : random_.between(0, 4)) {
        case 0:
            local = first + "." + last;
            break;
        case 1:
            local = first.substr(0, 1) + last;
            break;
        case 2:
            local = first + "_" + last;
            break;
        case 3:
            local = first + last;
            break;
        default:
            local = first + std::to_string(random_.between(10, 99));
            break;
    }
    return unique(local, random_.pick(kDomains));
}

std::string EmailSource::forStranger() {
    return unique(random_.pick(kStrangerLocals), random_.pick(kStrangerDomains));
}

std::string shortCode(Random& random, int count, std::unordered_set<std::string>& taken) {
    for (;;) {
        std::string code = digits(random, static_cast<std::size_t>(count), false);
        if (taken.insert(code).second) {
            return code;
        }
    }
}

std::string messageText(Random& random) {
    return random.pick(kOpeners) + " " + random.pick(kMiddles) + random.pick(kClosers);
}

std::string captionText(Random& random) {
    return random.pick(kCaptions);
}

std::string noteLine(Random& random) {
    return random.pick(kNoteWords) + ": " + random.pick(kMiddles);
}

std::string eventTitle(Random& random) {
    return random.pick(kEventWords) + " with " + random.pick(kFirstNames);
}

std::string groupName(Random& random, int index) {
    return random.pick(kGroupWords) + " " + std::to_string(index + 1);
}

std::string pdfName(Random& random) {
    return random.pick(kPdfNames) + " " + std::to_string(random.between(1, 999)) + ".pdf";
}

std::vector<std::size_t> deletedPlaces(std::size_t live, int count, Random& random) {
    std::vector<std::size_t> places;
    for (int i = 0; i < count; ++i) {
        places.push_back(static_cast<std::size_t>(random.below(live / 2 + 1)));
    }
    std::sort(places.begin(), places.end());
    return places;
}

void deleteWritten(const std::filesystem::path& file,
                   std::initializer_list<std::pair<const char*, const char*>> keys,
                   const std::vector<std::size_t>& positions, std::int64_t firstKey) {
    LeftoverRows database(file);
    for (const std::size_t at : positions) {
        for (const auto& [table, column] : keys) {
            database.deleteWhere(table, column, firstKey + static_cast<std::int64_t>(at));
        }
    }
    database.finish();
}

const char* fileKindName(FileKind kind) {
    static const char* const kNames[] = {"JPEG", "HEIC", "MOV", "PDF", "vCard"};
    return kNames[static_cast<int>(kind)];
}

const char* mimeTypeOf(FileKind kind) {
    static const char* const kTypes[] = {"image/jpeg", "image/heic", "video/quicktime",
                                         "application/pdf", "text/vcard"};
    return kTypes[static_cast<int>(kind)];
}

std::string standInFile(FileKind kind, std::uint64_t seed, const std::string& cardName) {
    const std::size_t size = 200 + seed % 300;
    switch (kind) {
        case FileKind::Jpeg: {
            // A real picture of a few pixels, told from the others by a comment after its start.
            static const std::string kPicture = makePhotoJpeg(16, 12, 52);
            const std::string comment = "photo " + std::to_string(seed);
            return kPicture.substr(0, 2) + "\xFF\xFE" +
                   bigEndian32(static_cast<std::uint32_t>(comment.size() + 2)).substr(2) + comment +
                   kPicture.substr(2);
        }
        case FileKind::Heic:
            // The file type box of a HEIC image, then its (unfilled) meta box.
            return bigEndian32(24) + "ftypheic" + bigEndian32(0) + "mif1heic" +
                   bigEndian32(static_cast<std::uint32_t>(size + 8)) + "meta" + filler(size, seed);
        case FileKind::Mov:
            return bigEndian32(20) + "ftypqt  " + bigEndian32(0x200) + "qt  " +
                   bigEndian32(static_cast<std::uint32_t>(size + 8)) + "moov" + filler(size, seed);
        case FileKind::Pdf:
            return "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n" +
                   std::string("% ") + std::to_string(seed) +
                   "\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
        case FileKind::VCard: {
            const std::size_t blank = cardName.find(' ');
            const std::string first = cardName.substr(0, blank);
            const std::string last = blank == std::string::npos ? "" : cardName.substr(blank + 1);
            return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + last + ";" + first +
                   ";;;\r\nFN:" + cardName + "\r\nTEL;type=CELL:+1 (415) 555-" +
                   std::to_string(1000 + seed % 9000) + "\r\nEND:VCARD\r\n";
        }
    }
    return {};
}

}  // namespace nimbara::simdev::heavy
