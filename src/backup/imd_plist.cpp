#include "backup/imd_plist.h"

namespace nimbara::backup {

std::optional<PlistValue> toValue(plist_t node) {
    // Read straight from the node: written out as XML, a text of one megabyte of "&" would
    // become five of "&amp;", which takes libplist minutes to read back.
    return PlistValue::fromNode(node);
}

PlistHolder toNode(const PlistValue& value) {
    const std::string xml = value.toXml();
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &node);
    return PlistHolder(node);
}

}  // namespace nimbara::backup
