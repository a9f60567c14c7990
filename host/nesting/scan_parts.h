// The scan's work on parts already read: dropping unreadable and hollow
// parts, Auto Combine (the counters of letters joined to their letters) and
// sorting the parts into groups by key. Platform-free; the keys come from the
// caller, which reads them from the drawing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/nesting/nest_model.h"

namespace qknest {

// Drops the parts marked in unreadable (one mark per part, in order): shapes
// whose outline could not be read in full. The number dropped is added to
// the scan's skipped count and returned.
int DropUnreadableParts(NestScan& scan, const std::vector<char>& unreadable);

// Drops the parts whose nest rings enclose almost no area: a net area below
// 1 mm2 that is also below 0.0005 of their box. The number dropped is added
// to the scan's skipped count and returned.
int DropHollowParts(NestScan& scan, NestReport& report);

// Each part lying inside another (box within the other's box grown by
// 0.1 mm, every nest ring inside one of the other's rings, smaller net
// area) is owned by the smallest such part; owned parts hand their display
// rings and shapes to the top of their chain and leave the list. The number
// joined.
int AutoCombineParts(NestScan& scan, NestReport& report);

// The group with this key (exact comparison, empty keys alike), appended
// when there is none yet.
PartGroup& GroupForKey(std::vector<PartGroup>& groups, const std::wstring& key);

inline constexpr const wchar_t* kAllPartsKey = L"*all*";

// A part's group key as the drawing gives it, with the fill type seen.
using PartKeyFn = std::function<std::wstring(const NestPart& part, int& fillType)>;

// Replaces the scan's groups: mode 0 one group "*all*" of every part (the
// parts' keys left as they are), any other mode one group per distinct key
// in order of first appearance, each part's key and fill type stored. The
// number of groups.
int BuildPartGroups(NestScan& scan, NestReport& report, int mode, const PartKeyFn& keyOf);

}  // namespace qknest
