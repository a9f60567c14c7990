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

// The shape as the scan reads it, with its style; nothing when it can no
// longer be read in full, which no fingerprint matches.
std::optional<std::uint64_t> FingerprintNow(IDispatch* shape) {
    const std::optional<ScannedShape> read = ReadScannedShape(shape);
    if (!read) return std::nullopt;
    return ShapeFingerprint(*read, OutlineStyleKey(shape, true));
}

int FindWork(IDispatch* doc, bool dupObjects, bool dupLines, double tol) {
    const std::vector<DispatchRef>& refs = ClinicSession.shapeRefs;
    std::vector<std::int32_t> styles;
    for (const DispatchRef& shape : refs) styles.push_back(shape ? OutlineStyleKey(shape.get(), true) : 0);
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
    const int selected = SelectScannedShapes(pick.chosen).done;
    pending.document = DispatchRef::Retain(doc);
    if (pick.chosen.empty())
        SetClinicText(FormatTranslated(kFoundCap, L"No duplicates in the %d object(s) scanned.",
                                       static_cast<int>(ClinicSession.shapes.size())));
    else
        SetClinicText(FormatTranslated(kFoundCap,
                                       L"Selected: %d identical copy/copies and %d line(s) lying on other lines - the "
                                       L"originals are left out. Press Delete to remove them, or Cancel.",
                                       pick.copies, pick.lines));
    return selected;
}

CleanerDeleteOutcome DeleteWork(IDispatch* doc) {
    const CleanerPendingState& pending = CleanerPending;
    std::vector<std::int32_t> ids;
    for (const CleanerEntry& e : pending.entries) ids.push_back(e.shape.staticId);
    for (const CleanerShape& o : pending.originals) ids.push_back(o.staticId);
    const std::vector<DispatchRef> found = FindShapesByStaticId(doc, ids);
    // Everything is checked before anything goes: a shape goes only while it
    // and the shapes that draw it on are still as Find saw them.
    const std::size_t first = pending.entries.size();
    std::vector<bool> originalOk(pending.originals.size());
    for (std::size_t k = 0; k < pending.originals.size(); ++k)
        originalOk[k] = found[first + k] && FingerprintNow(found[first + k].get()) == pending.originals[k].fingerprint;
    std::vector<bool> go(pending.entries.size(), false);
    CleanerDeleteOutcome n;
    for (std::size_t i = 0; i < pending.entries.size(); ++i) {
        const CleanerEntry& e = pending.entries[i];
        if (!found[i]) {
            ++n.gone;
            continue;
        }
        go[i] = FingerprintNow(found[i].get()) == e.shape.fingerprint &&
                std::all_of(e.originals.begin(), e.originals.end(),
                            [&](int o) { return originalOk[static_cast<std::size_t>(o)]; });
        if (!go[i]) ++n.changed;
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
    const CleanerDeleteOutcome n = DeleteWork(doc.get());
    if (RefuseCopyLeft()) return PCH_CANNOT_RUN;
    CleanerPending.Clear();
    SetCleanerDeleteMessage(n);
    return n.deleted;
}

int CancelDuplicateCleaner(IDispatch* app) {
    if (!app) return PCH_CANNOT_RUN;
    if (const DispatchRef doc = OpenClinicDocument(app)) CallMethod(doc.get(), L"ClearSelection");
    CleanerPending.Clear();
    ClinicSession.ClearScan();
    ClinicSession.document.reset();
    SetClinicMessage(L"Cancelled - nothing was deleted.");
    return 0;
}

}  // namespace qkclinic
