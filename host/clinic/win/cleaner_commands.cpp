// The duplicate cleaner on the document: Find selects the identical copies
// and the lines lying on other lines of their style and remembers each, and
// the shapes that still draw it, by StaticID and fingerprint; Delete checks
// all of them again before it deletes anything; Cancel forgets them.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "host/clinic/clinic_cleaner.h"
#include "host/clinic/clinic_message.h"
#include "host/clinic/pch_exports.h"
#include "host/clinic/win/clinic_fix_commands.h"
#include "host/clinic/win/clinic_session.h"
#include "host/framework/translation.h"

namespace qkclinic {

using qkfw::CallMethod;
using qkfw::FormatTranslated;

CleanerPendingState CleanerPending;

void CleanerPendingState::Clear() {
    document.reset();
    entries.clear();
    originals.clear();
}

namespace {

constexpr std::size_t kFoundCap = 320;

// The shape as the scan reads it, with its style; nothing when the program
// would not give it in full, which no fingerprint could be told from.
std::optional<std::uint64_t> FingerprintNow(IDispatch* shape) {
    const std::optional<ScannedShape> read = ReadScannedShape(shape);
    // A Closed flag not given reads as open, which would pass as a change.
    if (!read || std::any_of(read->subPaths.begin(), read->subPaths.end(),
                             [](const ScannedSubPath& sp) { return !sp.closedRead; }))
        return std::nullopt;
    const std::optional<std::int32_t> style = OutlineStyleKey(shape, true);
    if (!style) return std::nullopt;
    return ShapeFingerprint(*read, *style);
}

// Each scanned shape's style. A shape whose style the program would not
// give takes no part - read as another style, a copy would pass as none -
// and is counted as not read; how many were left out.
int ReadStyles(std::vector<std::int32_t>& styles) {
    int left = 0;
    for (std::size_t k = 0; k < ClinicSession.shapeRefs.size(); ++k) {
        const DispatchRef& shape = ClinicSession.shapeRefs[k];
        const std::optional<std::int32_t> style = shape ? OutlineStyleKey(shape.get(), true) : std::optional(0);
        styles.push_back(style.value_or(0));
        if (style) continue;
        ClinicSession.shapes[k].subPaths.clear();
        ClinicSession.shapes[k].unreadable = true;
        ++left;
    }
    ClinicSession.unreadSkipped += left;
    return left;
}

int FindWork(IDispatch* doc, bool dupObjects, bool dupLines, double tol) {
    const std::vector<DispatchRef>& refs = ClinicSession.shapeRefs;
    std::vector<std::int32_t> styles;
    const int left = ReadStyles(styles);
    const CleanerPick pick = PickForCleaner(ClinicSession.shapes, styles, ScannedKeepOrder(), dupObjects, dupLines, tol);

    CleanerPendingState& pending = CleanerPending;
    std::vector<int> originalAt(refs.size(), -1);
    auto shapeOf = [&](int i) {
        const std::size_t k = static_cast<std::size_t>(i);
        return CleanerShape{ReadStaticId(refs[k].get()), ShapeFingerprint(ClinicSession.shapes[k], styles[k])};
    };
    for (std::size_t c = 0; c < pick.chosen.size(); ++c) {
        CleanerEntry entry{shapeOf(pick.chosen[c]), {}};
        bool numbered = entry.shape.staticId != 0;
        for (int o : pick.originals[c]) {
            if (originalAt[static_cast<std::size_t>(o)] < 0) {
                originalAt[static_cast<std::size_t>(o)] = static_cast<int>(pending.originals.size());
                pending.originals.push_back(shapeOf(o));
                numbered = numbered && pending.originals.back().staticId != 0;
            }
            entry.originals.push_back(originalAt[static_cast<std::size_t>(o)]);
        }
        if (!numbered) {
            pending.Clear();
            SetClinicMessage(L"This CorelDRAW does not number its objects - the cleaner cannot run here.");
            return PCH_CANNOT_RUN;
        }
        pending.entries.push_back(std::move(entry));
    }
    const ChangeCount selected = SelectScannedShapes(pick.chosen);
    pending.document = DispatchRef::Retain(doc);
    if (pick.chosen.empty())
        SetClinicText(FormatTranslated(kFoundCap, L"No duplicates in the %d object(s) scanned.",
                                       static_cast<int>(ClinicSession.shapes.size()) - left));
    else
        SetClinicText(FormatTranslated(kFoundCap,
                                       L"Selected: %d identical copy/copies and %d line(s) lying on other lines - the "
                                       L"originals are left out. Press Delete to remove them, or Cancel.",
                                       pick.copies, pick.lines));
    // Delete goes by what Find chose; the selection only shows it.
    AppendNotSelectedNote(selected.refused);
    return selected.done;
}

// Whether a shape is still as Find saw it.
enum class Check { Same, Changed, Unread };

Check CheckShape(IDispatch* shape, std::uint64_t fingerprint) {
    if (!shape) return Check::Changed;
    const std::optional<std::uint64_t> now = FingerprintNow(shape);
    if (!now) return Check::Unread;
    return *now == fingerprint ? Check::Same : Check::Changed;
}

// Nothing when the program would not list the shapes to look for.
std::optional<CleanerDeleteOutcome> DeleteWork(IDispatch* doc) {
    const CleanerPendingState& pending = CleanerPending;
    std::vector<std::int32_t> ids;
    for (const CleanerEntry& e : pending.entries) ids.push_back(e.shape.staticId);
    for (const CleanerShape& o : pending.originals) ids.push_back(o.staticId);
    const std::optional<std::vector<DispatchRef>> lookup = FindShapesByStaticId(doc, ids);
    if (!lookup) return std::nullopt;
    const std::vector<DispatchRef>& found = *lookup;
    // Everything is checked before anything goes: a shape goes only while it
    // and the shapes that draw it on are still as Find saw them. The checks
    // stop at a reading copy left behind, as the scan does.
    const std::size_t first = pending.entries.size();
    std::vector<Check> original(pending.originals.size(), Check::Changed);
    for (std::size_t k = 0; k < pending.originals.size() && !ClinicSession.copyLeft; ++k)
        original[k] = CheckShape(found[first + k].get(), pending.originals[k].fingerprint);
    std::vector<bool> go(pending.entries.size(), false);
    CleanerDeleteOutcome n;
    for (std::size_t i = 0; i < pending.entries.size() && !ClinicSession.copyLeft; ++i) {
        const CleanerEntry& e = pending.entries[i];
        if (!found[i]) {
            ++n.gone;
            continue;
        }
        // Left for its own state first, then for the first original that is
        // not the same; one that could not be read is said so, not as changed.
        Check c = CheckShape(found[i].get(), e.shape.fingerprint);
        for (int o : e.originals)
            if (c == Check::Same) c = original[static_cast<std::size_t>(o)];
        go[i] = c == Check::Same;
        if (c == Check::Changed) ++n.changed;
        if (c == Check::Unread) ++ClinicSession.unreadSkipped;
    }
    // A reading copy left behind: nothing goes.
    if (ClinicSession.copyLeft) return n;
    for (std::size_t i = 0; i < pending.entries.size(); ++i) {
        if (!go[i]) continue;
        if (SUCCEEDED(CallMethod(found[i].get(), L"Delete")))
            ++n.deleted;
        else
            ++n.refused;
    }
    return n;
}

}  // namespace

int FindDuplicatesToClean(IDispatch* app, int dupObjects, int dupLines, int options, double tol) {
    CleanerPending.Clear();
    if (!app) return PCH_CANNOT_RUN;
    if (dupObjects == 0 && dupLines == 0) {
        SetClinicMessage(L"Tick at least one box under Duplicate Cleaner.");
        return PCH_CANNOT_RUN;
    }
    const double t = SmallestTolerance(tol);
    return RunClinicScan(app, options, kFindDuplicatesGroup, true,
                         [&](IDispatch* doc) { return FindWork(doc, dupObjects != 0, dupLines != 0, t); });
}

int DeleteFoundDuplicates(IDispatch* app) {
    const DispatchRef doc = OpenPendingDocument(app, CleanerPending.entries.empty(),
                                                L"Press Find first - nothing is waiting to be deleted.",
                                                CleanerPending.document);
    if (!doc) return PCH_CANNOT_RUN;
    // The fingerprints are of millimetre coordinates.
    ClinicEdit edit(app, doc.get());
    if (!edit.SwitchToMillimetres(app)) return PCH_CANNOT_RUN;
    edit.Open(kDeleteDuplicatesGroup);
    // Shapes that could not be looked for are not gone: the list waits.
    const std::optional<CleanerDeleteOutcome> n = DeleteWork(doc.get());
    if (!n) {
        SetUnlistedMessage();
        return PCH_CANNOT_RUN;
    }
    if (RefuseCopyLeft()) return PCH_CANNOT_RUN;
    CleanerPending.Clear();
    SetCleanerDeleteMessage(*n);
    AppendUnreadNote(ClinicSession.unreadSkipped);
    return n->deleted;
}

int CancelDuplicateCleaner(IDispatch* app) {
    if (!app) return PCH_CANNOT_RUN;
    // The list is forgotten either way; a selection the program keeps is the user's to change.
    if (const DispatchRef doc = OpenClinicDocument(app)) (void)CallMethod(doc.get(), L"ClearSelection");
    CleanerPending.Clear();
    ClinicSession.ClearScan();
    ClinicSession.document.reset();
    SetClinicMessage(L"Cancelled - nothing was deleted.");
    return 0;
}

}  // namespace qkclinic
