#include "platform/seeded_hash.h"

#include <QRandomGenerator>

namespace nimbara {

std::size_t SeededHash::seed() noexcept {
    // From the system's source, whatever QT_HASH_SEED says: Qt's own tables may be made
    // repeatable for a debugging session, these never.
    static const auto drawn = static_cast<std::size_t>(QRandomGenerator::system()->generate64());
    return drawn;
}

}  // namespace nimbara
