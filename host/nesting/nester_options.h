// The nester window's options in one table: a row per control of its two
// pages, top to bottom, with the control's id, its kind, its caption and
// items (English; translated when built) and the setting it edits. The
// window builds its controls, fills them from the settings and reads them
// back from these rows alone, and the count of option ids follows from them;
// a row that names an id out of range, twice, or a setting that does not fit
// its kind does not compile. Platform-free; constants only.
#pragma once

#include <span>

#include "host/framework/translation.h"
#include "host/nesting/nester_fields.h"
#include "host/nesting/nester_settings.h"

namespace qknest {

enum class NesterRowKind { Header, Length, Number, Choice, Check, Hint };

struct NesterRow {
    NesterRowKind kind;
    int id;                  // the option control's id (209 headers, 600 the hint)
    const wchar_t* caption;  // English; translated when built
    const wchar_t* items;    // a choice's items, one text cut at each '|'
    // The setting the control edits: a length or a number field's real
    // number, a number field's whole number or a choice's index, or a check.
    double NesterSettings::*real = nullptr;
    int NesterSettings::*whole = nullptr;
    bool NesterSettings::*flag = nullptr;
    // A choice whose index is not the setting's value: the mapping both ways.
    int (*toIndex)(int value) noexcept = nullptr;
    int (*fromIndex)(int index) noexcept = nullptr;
};

// A row with a control that edits a setting: not a header or the hint.
constexpr bool IsNesterOption(const NesterRow& r) noexcept {
    return r.kind != NesterRowKind::Header && r.kind != NesterRowKind::Hint;
}

inline constexpr int kNesterFirstOptionId = 500;
inline constexpr int kNesterHintId = 600;
// The display unit: shown before the lengths it decides, read back as the
// window holds it.
inline constexpr int kNesterUnitsId = 527;
// The ids the window's own rules name.
inline constexpr int kNesterSheetWidthId = 500;
inline constexpr int kNesterSheetHeightId = 501;
inline constexpr int kNesterUsePageId = 502;
inline constexpr int kNesterContainerId = 513;
inline constexpr int kNesterQualityId = 514;
inline constexpr int kNesterSearchBestId = 517;
inline constexpr int kNesterSearchSecondsId = 518;
inline constexpr int kNesterAttemptsId = 519;

namespace rows {

using S = NesterSettings;
using K = NesterRowKind;

constexpr NesterRow Header(const wchar_t* caption) { return {K::Header, 209, caption, nullptr}; }
constexpr NesterRow Hint(int id, const wchar_t* caption) { return {K::Hint, id, caption, nullptr}; }
constexpr NesterRow Length(int id, const wchar_t* caption, double S::*value) {
    return {K::Length, id, caption, nullptr, value};
}
constexpr NesterRow Number(int id, const wchar_t* caption, double S::*value) {
    return {K::Number, id, caption, nullptr, value};
}
constexpr NesterRow Number(int id, const wchar_t* caption, int S::*value) {
    return {K::Number, id, caption, nullptr, nullptr, value};
}
constexpr NesterRow Choice(int id, const wchar_t* caption, const wchar_t* items, int S::*value,
                           int (*toIndex)(int) noexcept = nullptr, int (*fromIndex)(int) noexcept = nullptr) {
    return {K::Choice, id, caption, items, nullptr, value, nullptr, toIndex, fromIndex};
}
constexpr NesterRow Check(int id, const wchar_t* caption, bool S::*value) {
    return {K::Check, id, caption, nullptr, nullptr, nullptr, value};
}

using qkfw::TranslatableText;

inline constexpr NesterRow kMain[] = {
    Header(TranslatableText(L"Sheet size")),
    Length(kNesterSheetWidthId, TranslatableText(L"width"), &S::sheetW),
    Length(kNesterSheetHeightId, TranslatableText(L"height"), &S::sheetH),
    Check(kNesterUsePageId, TranslatableText(L"Use the page size"), &S::usePage),
    Check(kNesterContainerId, TranslatableText(L"Nest inside the first selected shape"), &S::container),
    Header(TranslatableText(L"SPACING")),
    Length(503, TranslatableText(L"Edge padding"), &S::edgePad),
    Length(504, TranslatableText(L"Between parts"), &S::minDist),
    Header(TranslatableText(L"Nesting options")),
    Choice(506, TranslatableText(L"Divide by colour"),
           TranslatableText(L"No|Different sheets|Same sheet|Same sheet, no mixing|By layer"), &S::divide),
    Choice(507, TranslatableText(L"Outline accuracy"), TranslatableText(L"Auto|High|Middle (text)|Draft boxes"),
           &S::approx),
    Choice(508, TranslatableText(L"Rotation"),
           TranslatableText(L"No|90°|180°|Auto 0/90/180/270°|Auto - best angle per part"), &S::fixAngle,
           &ComboFromFixAngle, &FixAngleFromCombo),
    Choice(509, TranslatableText(L"Start corner"), TranslatableText(L"Top-left|Top-right|Bottom-left|Bottom-right"),
           &S::originUi),
    Choice(510, TranslatableText(L"Fill direction"), TranslatableText(L"X|Y"), &S::dir),
    Check(511, TranslatableText(L"Allow mirroring"), &S::mirror),
    Header(TranslatableText(L"QUALITY")),
    Choice(kNesterQualityId, TranslatableText(L"Quality"), TranslatableText(L"Fast|Balanced"), &S::quality),
    Check(kNesterSearchBestId, TranslatableText(L"Search for a better arrangement"), &S::searchBest),
    Hint(kNesterHintId, TranslatableText(L"May take longer")),
    Number(kNesterSearchSecondsId, TranslatableText(L"Search seconds"), &S::timer),
    Number(kNesterAttemptsId, TranslatableText(L"Attempts"), &S::count),
};

inline constexpr NesterRow kLayout[] = {
    Header(TranslatableText(L"LAYOUT")),
    Choice(kNesterUnitsId, TranslatableText(L"Units"), TranslatableText(L"mm|cm|m|in"), &S::units),
    Length(505, TranslatableText(L"Curve tolerance"), &S::tolerance),
    Number(520, TranslatableText(L"Sheets per row (0 = auto)"), &S::perRow),
    Length(521, TranslatableText(L"Gap across"), &S::gapX),
    Length(522, TranslatableText(L"Gap down"), &S::gapY),
    Choice(523, TranslatableText(L"Sheet order"), TranslatableText(L"Right, then down|Down, then right"), &S::flow),
    Check(524, TranslatableText(L"Draw sheet borders"), &S::borders),
    Check(525, TranslatableText(L"Group each sheet's parts"), &S::groupSheet),
    Check(526, TranslatableText(L"Divide by outline colour (off = fill colour)"), &S::divline),
    Check(512, TranslatableText(L"Ignore open lines"), &S::ignoreOpen),
};

constexpr int LastOptionId() {
    int last = kNesterFirstOptionId - 1;
    for (const auto& page : {std::span<const NesterRow>(kMain), std::span<const NesterRow>(kLayout)})
        for (const NesterRow& r : page)
            if (IsNesterOption(r) && r.id > last) last = r.id;
    return last;
}

}  // namespace rows

// The option ids run from kNesterFirstOptionId, one control slot each.
inline constexpr int kNesterOptionCount = rows::LastOptionId() - kNesterFirstOptionId + 1;

constexpr bool IsNesterOptionId(int id) noexcept {
    return id >= kNesterFirstOptionId && id < kNesterFirstOptionId + kNesterOptionCount;
}

// The rows of page 0 (Main) or 1 (Layout), top to bottom.
constexpr std::span<const NesterRow> NesterPageRows(int page) noexcept {
    return page == 0 ? std::span<const NesterRow>(rows::kMain) : std::span<const NesterRow>(rows::kLayout);
}

namespace rows {

// Each option's id from kNesterFirstOptionId on and once only, the range
// reaching no header's or the hint's id (so an option stays below 600); its
// setting the one its kind edits.
constexpr bool WellFormed() {
    bool seen[kNesterOptionCount] = {};
    for (int page = 0; page < 2; ++page)
        for (const NesterRow& r : NesterPageRows(page)) {
            const int members = (r.real ? 1 : 0) + (r.whole ? 1 : 0) + (r.flag ? 1 : 0);
            if (!IsNesterOption(r)) {
                if (IsNesterOptionId(r.id) || members != 0) return false;
                continue;
            }
            if (!IsNesterOptionId(r.id) || seen[r.id - kNesterFirstOptionId] || members != 1) return false;
            seen[r.id - kNesterFirstOptionId] = true;
            const bool fits = r.kind == NesterRowKind::Length   ? r.real != nullptr
                              : r.kind == NesterRowKind::Check  ? r.flag != nullptr
                              : r.kind == NesterRowKind::Choice ? r.whole != nullptr && r.items != nullptr
                                                                : true;  // a number: either
            if (!fits || (r.kind != NesterRowKind::Choice && r.items)) return false;
        }
    return true;
}
static_assert(WellFormed(), "a nester option row names an id out of range or twice, or a setting unlike its kind");

}  // namespace rows

}  // namespace qknest
