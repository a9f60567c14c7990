// Shared-line cutting on the document: Find reads the curves of the scan,
// marks the stretches drawn twice in green and keeps a plan per shape;
// Apply checks every planned shape and every keeper against what Find read
// and rewrites the planned curves; Cancel forgets the plans and the marks;
// the one-step command finds and cuts at once.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/clinic/clinic_message.h"
#include "host/clinic/pch_exports.h"
#include "host/clinic/win/clinic_fix_commands.h"
#include "host/clinic/win/clinic_session.h"
#include "host/framework/mark_colours.h"
#include "host/framework/shape_types.h"
#include "host/framework/translation.h"

namespace qkclinic {

using qkfw::CallMethod;
using qkfw::FormatTranslated;
using qkfw::GetPropertyDouble;
using qkfw::GetPropertyLong;
using qkfw::GetPropertyObject;
using qkfw::InvokeArgs;
using qkfw::InvokeByName;
using qkfw::InvokeForObject;
using qkfw::InvokeWithIndex;
using qkfw::TranslatableText;
using qkfw::kInvokeMethod;
using qkfw::kInvokeMethodOrGet;

SharedLinePendingState SharedLinePending;

void SharedLinePendingState::Clear() {
    plans.clear();
    keepers.clear();
    document.reset();
    sharedLength = 0.0;
}

namespace {

constexpr std::size_t kSharedCap = 360;
constexpr int kMaxMarks = 3000;
constexpr double kMarkWidth = 0.8;
constexpr double kMinPiece = 1e-4;
// Records that moved by more than this since Find are another shape.
constexpr double kSameRecord = 1e-7;
// The one-step command's tolerance and shortest shared stretch.
constexpr double kNowTol = 0.01;
constexpr double kNowMinLength = 0.5;

const wchar_t* const kNoSharedLines =
    TranslatableText(L"No shared lines in the %d object(s) scanned - only straight edges that coincide, in the same "
                     L"outline colour, are shared.");

// The curve shapes of the scan in KeepOrder, with their scan indices.
struct CurveShapes {
    std::vector<CurveShape> shapes;
    std::vector<int> scanIndex;
    std::vector<bool> isCurve;
    int unread = 0;  // scanned shapes the program would not give: counted with the scan's
};

CurveShapes ReadCurveShapes() {
    CurveShapes out;
    for (int i : ScannedKeepOrder()) {
        if (ClinicSession.copyLeft) break;
        const DispatchRef& shape = ClinicSession.shapeRefs[static_cast<std::size_t>(i)];
        if (!shape) continue;
        bool isCurve = false;
        std::vector<CurveInfoRecord> records;
        const CurveRead read = ReadShapeCurve(shape.get(), records, isCurve);
        if (read == CurveRead::Skipped || (read == CurveRead::Read && records.empty())) continue;
        const std::optional<std::int32_t> style =
            read == CurveRead::Read ? OutlineStyleKey(shape.get(), false) : std::nullopt;
        if (!style) {
            ++out.unread;
            continue;
        }
        out.shapes.push_back({std::move(records), *style});
        out.scanIndex.push_back(i);
        out.isCurve.push_back(isCurve);
    }
    ClinicSession.unreadSkipped += out.unread;
    return out;
}

// The shapes a command reads from: those scanned, less those it could not read.
int ReadCount(const CurveShapes& read) { return static_cast<int>(ClinicSession.shapes.size()) - read.unread; }

// The cuts of each shape, as spans of the merged list.
std::vector<std::span<const LineCut>> CutsPerShape(const std::vector<LineCut>& merged, std::size_t shapes) {
    std::vector<std::span<const LineCut>> out(shapes);
    for (std::size_t k = 0; k < merged.size();) {
        std::size_t next = k;
        while (next < merged.size() && merged[next].shape == merged[k].shape) ++next;
        out[static_cast<std::size_t>(merged[k].shape)] = std::span<const LineCut>(merged).subspan(k, next - k);
        k = next;
    }
    return out;
}

enum class PlanResult {
    Changed,
    Removed,
    Left,     // gone, or changed since it was read
    Unread,   // the program would not give its curve
    Refused,  // the program refused its conversion, new curve or removal
};

// The cuts applied to the shape in the document, when its curve is still the
// one they were planned on.
PlanResult ApplyPlan(IDispatch* shape, const RememberedCurve& plan, std::span<const LineCut> cuts) {
    if (!shape) return PlanResult::Left;
    // The conversion stays, inside the undo step, even when the shape is then left.
    if (plan.needsConversion && FAILED(CallMethod(shape, L"ConvertToCurves"))) return PlanResult::Refused;
    DispatchRef curve;
    if (!qkfw::TryGetPropertyObject(shape, L"Curve", curve)) return PlanResult::Unread;
    if (!curve) return PlanResult::Left;
    std::vector<CurveInfoRecord> records;
    if (!qkfw::GetCurveRecords(curve.get(), records)) return PlanResult::Unread;
    if (!SameCurveRecords(records, plan.records, kSameRecord)) return PlanResult::Left;
    const std::vector<CurveInfoRecord> rewritten = RewriteCurve(records, cuts, kMinPiece);
    if (rewritten.empty())
        return SUCCEEDED(CallMethod(shape, L"Delete")) ? PlanResult::Removed : PlanResult::Refused;
    return SUCCEEDED(qkfw::PutCurveRecords(curve.get(), rewritten)) ? PlanResult::Changed : PlanResult::Refused;
}

struct ApplyCount : SharedCutOutcome {
    void Add(PlanResult r, double cutLength) {
        switch (r) {
        case PlanResult::Changed: ++changed; break;
        case PlanResult::Removed: ++removed; break;
        case PlanResult::Left: ++left; break;
        case PlanResult::Unread: ++ClinicSession.unreadSkipped; break;
        case PlanResult::Refused: ++refused; break;
        }
        if (r == PlanResult::Changed || r == PlanResult::Removed) length += cutLength;
    }
};

// Green marks on the marker layer over the stretches to be cut, the old
// ones gone first.
MarkerNotes DrawMarks(const CurveShapes& read, const std::vector<LineCut>& cuts) {
    MarkerNotes notes;
    const MarkerLayer layer = GetMarkerLayer();
    notes.layersUnlisted = layer.unlisted;
    if (layer.layer) notes.notRemoved = DeleteMarkers(layer.layer.get()).refused;
    double x0, y0, x1, y1;
    auto ends = [&](const LineCut& c) {
        return CutEnds(read.shapes[static_cast<std::size_t>(c.shape)].records, c, x0, y0, x1, y1);
    };
    const int wanted = std::min(static_cast<int>(std::count_if(cuts.begin(), cuts.end(), ends)), kMaxMarks);
    int marks = 0;
    for (std::size_t k = 0; layer.ready && k < cuts.size() && marks < kMaxMarks; ++k) {
        if (!ends(cuts[k])) continue;
        InvokeArgs at;
        at.Double(x0).Double(y0).Double(x1).Double(y1);
        const DispatchRef line = InvokeForObject(layer.layer.get(), L"CreateLineSegment", kInvokeMethodOrGet, at);
        if (!line) continue;
        // A mark whose look cannot be set still shows its stretch and goes
        // with the marks: it counts.
        const DispatchRef outline = GetPropertyObject(line.get(), L"Outline");
        (void)qkfw::PutPropertyDouble(outline.get(), L"Width", kMarkWidth);
        const DispatchRef color = GetPropertyObject(outline.get(), L"Color");
        InvokeArgs rgb;
        rgb.Long(qkfw::kMarkSharedLine.red).Long(qkfw::kMarkSharedLine.green).Long(qkfw::kMarkSharedLine.blue);
        (void)InvokeByName(color.get(), L"RGBAssign", kInvokeMethod, rgb, nullptr);
        if (NameMarker(line.get())) ++marks;
    }
    notes.notDrawn = wanted - marks;
    return notes;
}

// The old marks gone, as Apply and Cancel leave the drawing.
MarkerNotes ClearMarks() {
    MarkerNotes notes;
    const MarkerLayer layer = GetMarkerLayer();
    notes.layersUnlisted = layer.unlisted;
    if (layer.layer) notes.notRemoved = DeleteMarkers(layer.layer.get()).refused;
    return notes;
}

int FindWork(IDispatch* doc, double tol, double minLength) {
    SharedLinePendingState& pending = SharedLinePending;
    const CurveShapes read = ReadCurveShapes();
    if (ClinicSession.copyLeft) return PCH_CANNOT_RUN;
    const SharedLineResult solved = SolveSharedLines(read.shapes, tol, minLength);
    const std::vector<std::span<const LineCut>> cuts = CutsPerShape(solved.cuts, read.shapes.size());

    // Each shape that loses a stretch, and each that keeps one, by StaticID.
    auto remember = [&](std::size_t i, RememberedCurve& out) {
        out.staticId = ReadStaticId(ClinicSession.shapeRefs[static_cast<std::size_t>(read.scanIndex[i])].get());
        out.needsConversion = !read.isCurve[i];
        out.records = read.shapes[i].records;
        return out.staticId != 0;
    };
    std::vector<int> keeperOf(read.shapes.size(), -1);
    std::vector<int> planOf(read.shapes.size(), -1);
    bool numbered = true;
    for (std::size_t i = 0; i < read.shapes.size() && numbered; ++i) {
        if (cuts[i].empty()) continue;
        planOf[i] = static_cast<int>(pending.plans.size());
        pending.plans.emplace_back();
        numbered = remember(i, pending.plans.back().shape);
    }
    for (const LineCut& c : solved.raw) {
        if (!numbered) break;
        const std::size_t k = static_cast<std::size_t>(c.keeper);
        if (keeperOf[k] < 0) {
            keeperOf[k] = static_cast<int>(pending.keepers.size());
            pending.keepers.emplace_back();
            numbered = remember(k, pending.keepers.back());
        }
        LineCut kept = c;
        kept.keeper = keeperOf[k];
        pending.plans[static_cast<std::size_t>(planOf[static_cast<std::size_t>(c.shape)])].cuts.push_back(kept);
    }
    if (!numbered) {
        pending.Clear();
        SetClinicMessage(L"This CorelDRAW does not number its objects - common line cutting cannot run here.");
        return PCH_CANNOT_RUN;
    }
    pending.sharedLength = solved.sharedLength;
    pending.document = DispatchRef::Retain(doc);
    const MarkerNotes marks = DrawMarks(read, solved.cuts);
    const int plans = static_cast<int>(pending.plans.size());
    if (plans == 0)
        SetClinicText(FormatTranslated(kSharedCap, kNoSharedLines, ReadCount(read)));
    else
        SetClinicText(FormatTranslated(kSharedCap,
                                       L"%.0f mm of %.0f would no longer be cut twice, in %d object(s) - marked in "
                                       L"green. Press Apply to share them, or Cancel.",
                                       solved.sharedLength, solved.straightLength, plans));
    AppendMarkerNotes(marks);
    return plans;
}

// Whether each keeper still lies where Find read them; stops at a reading
// copy left behind, as the scan does.
enum class KeeperState { Same, Changed, Unread };

std::vector<KeeperState> CheckKeepers(const std::vector<DispatchRef>& found, std::size_t first) {
    const std::vector<RememberedCurve>& keepers = SharedLinePending.keepers;
    std::vector<KeeperState> state(keepers.size(), KeeperState::Changed);
    for (std::size_t k = 0; k < keepers.size() && !ClinicSession.copyLeft; ++k) {
        IDispatch* shape = found[first + k].get();
        if (!shape) continue;
        bool isCurve = false;
        std::vector<CurveInfoRecord> records;
        if (ReadShapeCurve(shape, records, isCurve) == CurveRead::Refused)
            state[k] = KeeperState::Unread;
        else if (SameCurveRecords(records, keepers[k].records, kSameRecord))
            state[k] = KeeperState::Same;
    }
    return state;
}

int ApplyWork(IDispatch* doc) {
    SharedLinePendingState& pending = SharedLinePending;
    const MarkerNotes marks = ClearMarks();
    std::vector<std::int32_t> ids;
    for (const SharedLinePlan& p : pending.plans) ids.push_back(p.shape.staticId);
    for (const RememberedCurve& k : pending.keepers) ids.push_back(k.staticId);
    // Shapes that could not be looked for are not gone: the plans wait.
    const std::optional<std::vector<DispatchRef>> lookup = FindShapesByStaticId(doc, ids);
    if (!lookup) {
        SetUnlistedMessage();
        return PCH_CANNOT_RUN;
    }
    const std::vector<DispatchRef>& found = *lookup;
    // Every keeper is checked before any shape changes: a stretch goes only
    // where the shape that draws it on is still the one Find saw.
    const std::vector<KeeperState> keepers = CheckKeepers(found, pending.plans.size());
    if (RefuseCopyLeft()) return PCH_CANNOT_RUN;
    ApplyCount n;
    ClinicSession.unreadSkipped += static_cast<int>(std::count(keepers.begin(), keepers.end(), KeeperState::Unread));
    for (std::size_t i = 0; i < pending.plans.size(); ++i) {
        const SharedLinePlan& plan = pending.plans[i];
        std::vector<LineCut> usable;
        bool keeperUnread = false;
        for (const LineCut& c : plan.cuts) {
            const KeeperState k = keepers[static_cast<std::size_t>(c.keeper)];
            if (k == KeeperState::Same) usable.push_back(c);
            keeperUnread = keeperUnread || k == KeeperState::Unread;
        }
        // Left for a keeper that could not be read: said with that keeper.
        if (usable.empty()) {
            if (!keeperUnread) n.Add(PlanResult::Left, 0.0);
            continue;
        }
        const std::vector<LineCut> merged = MergeCuts(std::move(usable));
        n.Add(ApplyPlan(found[i].get(), plan.shape, merged), CutLength(plan.shape.records, merged));
    }
    pending.Clear();
    SetSharedCutMessage(n);
    AppendMarkerNotes(marks);
    AppendUnreadNote(ClinicSession.unreadSkipped);
    return n.changed + n.removed;
}

int CutNowWork() {
    const CurveShapes read = ReadCurveShapes();
    if (ClinicSession.copyLeft) return PCH_CANNOT_RUN;
    const SharedLineResult solved = SolveSharedLines(read.shapes, kNowTol, kNowMinLength);
    const std::vector<std::span<const LineCut>> cuts = CutsPerShape(solved.cuts, read.shapes.size());
    ApplyCount n;
    for (std::size_t i = 0; i < read.shapes.size(); ++i) {
        if (cuts[i].empty()) continue;
        const RememberedCurve plan{0, !read.isCurve[i], read.shapes[i].records};
        IDispatch* shape = ClinicSession.shapeRefs[static_cast<std::size_t>(read.scanIndex[i])].get();
        n.Add(ApplyPlan(shape, plan, cuts[i]), CutLength(plan.records, cuts[i]));
    }
    // A plan's shape just read cannot have changed: what is left was refused.
    if (n.changed + n.removed > 0 || n.refused > 0)
        SetSharedCutMessage(n);
    else
        SetClinicText(FormatTranslated(kSharedCap, kNoSharedLines, ReadCount(read)));
    return n.changed + n.removed;
}

// The entries still waiting for each id.
using IdSlots = std::unordered_map<std::int32_t, std::vector<std::size_t>>;

// False when the program would not list the collection or give one of its
// shapes, a StaticID or a shape's members while ids were still waiting.
[[nodiscard]] bool CollectById(IDispatch* shapes, IdSlots& waiting, std::vector<DispatchRef>& out) {
    const std::optional<int> n = qkfw::TryGetCount(shapes);
    if (!n) return false;
    for (int i = 1; i <= *n && !waiting.empty(); ++i) {
        DispatchRef shape = InvokeWithIndex(shapes, L"Item", i);
        int id = 0;
        if (!shape || !GetPropertyLong(shape.get(), L"StaticID", id)) return false;
        if (const auto it = waiting.find(id); it != waiting.end()) {
            for (std::size_t k : it->second) out[k] = shape;
            waiting.erase(it);
        }
        const std::optional<DispatchRef> members = GroupMembersOf(shape.get());
        if (!members) return false;
        if (*members && !CollectById(members->get(), waiting, out)) return false;
    }
    return true;
}

}  // namespace

DispatchRef OpenPendingDocument(IDispatch* app, bool nothingPending, const wchar_t* nothingMessage,
                                const DispatchRef& pendingDocument) {
    if (!app) return {};
    DispatchRef doc = OpenClinicDocument(app);
    if (!doc) return {};
    const wchar_t* refusal = nothingMessage;
    if (!nothingPending) {
        switch (qkfw::MatchKeptDocument(doc.get(), pendingDocument.get())) {
        case qkfw::DocumentMatch::Same: return doc;
        case qkfw::DocumentMatch::Other: refusal = L"Another document is open now - press Find again."; break;
        case qkfw::DocumentMatch::NotAnswering:
            refusal = L"CorelDRAW would not say which document is open. Nothing was changed.";
            break;
        }
    }
    SetClinicMessage(refusal);
    ClinicSession.document.reset();
    return {};
}

std::int32_t ReadStaticId(IDispatch* shape) {
    int id = 0;
    if (!shape || !GetPropertyLong(shape, L"StaticID", id)) return 0;
    return id;
}

std::optional<std::int32_t> OutlineStyleKey(IDispatch* shape, bool withFill) {
    OutlineStyleValues v;
    DispatchRef outline;
    if (!qkfw::TryGetPropertyObject(shape, L"Outline", outline)) return std::nullopt;
    // A colour that is no object has no value, as in the program's own model.
    auto colourValue = [](IDispatch* owner, const wchar_t* name, std::int32_t& out) {
        DispatchRef color;
        if (!qkfw::TryGetPropertyObject(owner, name, color)) return false;
        int value = 0;
        if (color && !GetPropertyLong(color.get(), L"RGBValue", value)) return false;
        out = value;
        return true;
    };
    if (outline) {
        v.hasOutline = true;
        int type = 0;
        if (!GetPropertyDouble(outline.get(), L"Width", v.width) || !GetPropertyLong(outline.get(), L"Type", type) ||
            !colourValue(outline.get(), L"Color", v.color))
            return std::nullopt;
        v.type = type;
    }
    if (withFill) {
        v.withFill = true;
        DispatchRef fill;
        if (!qkfw::TryGetPropertyObject(shape, L"Fill", fill)) return std::nullopt;
        int type = 0;
        if (fill && !GetPropertyLong(fill.get(), L"Type", type)) return std::nullopt;
        v.fillType = type;
        if (v.fillType == 1 && !colourValue(fill.get(), L"UniformColor", v.fillColor)) return std::nullopt;
    }
    return StyleKeyOf(v);
}

CurveRead ReadShapeCurve(IDispatch* shape, std::vector<CurveInfoRecord>& records, bool& isCurve) {
    records.clear();
    int type = 0;
    isCurve = false;
    if (!GetPropertyLong(shape, L"Type", type)) return CurveRead::Refused;
    isCurve = type == qkfw::kShapeCurve;
    if (type != qkfw::kShapeRectangle && type != qkfw::kShapeCurve && type != qkfw::kShapePolygon)
        return CurveRead::Skipped;
    DispatchRef effects;
    if (!qkfw::TryGetPropertyObject(shape, L"Effects", effects)) return CurveRead::Refused;
    if (effects) {
        const std::optional<int> n = qkfw::TryGetCount(effects.get());
        if (!n) return CurveRead::Refused;
        if (*n > 0) return CurveRead::Skipped;
    }
    // Every curve, and every converted rectangle or polygon, has its records.
    auto readRecords = [&](IDispatch* from) {
        const DispatchRef curve = GetPropertyObject(from, L"Curve");
        return qkfw::GetCurveRecords(curve.get(), records) ? CurveRead::Read : CurveRead::Refused;
    };
    if (isCurve) return readRecords(shape);
    const ReadingCopy copy(shape);
    if (!copy.get()) return CurveRead::Refused;
    // Refused, the copy has no curve, which its records then say.
    (void)CallMethod(copy.get(), L"ConvertToCurves");
    return readRecords(copy.get());
}

std::optional<std::vector<DispatchRef>> FindShapesByStaticId(IDispatch* doc, const std::vector<std::int32_t>& ids) {
    std::vector<DispatchRef> out(ids.size());
    IdSlots waiting;
    for (std::size_t k = 0; k < ids.size(); ++k)
        if (ids[k] != 0) waiting[ids[k]].push_back(k);
    const DispatchRef page = GetPropertyObject(doc, L"ActivePage");
    const DispatchRef layers = GetPropertyObject(page.get(), L"Layers");
    const std::optional<int> n = qkfw::TryGetCount(layers.get());
    if (!n) return waiting.empty() ? std::optional(std::move(out)) : std::nullopt;
    for (int i = 1; i <= *n && !waiting.empty(); ++i) {
        const DispatchRef layer = InvokeWithIndex(layers.get(), L"Item", i);
        const DispatchRef shapes = GetPropertyObject(layer.get(), L"Shapes");
        if (!shapes || !CollectById(shapes.get(), waiting, out)) return std::nullopt;
    }
    return out;
}

int FindSharedLines(IDispatch* app, int options, double tol, double minLength) {
    SharedLinePending.Clear();
    if (!app) return PCH_CANNOT_RUN;
    const double t = SmallestTolerance(tol);
    const double m = std::isfinite(minLength) ? std::max(2.0 * t, minLength) : 2.0 * t;
    return RunClinicScan(app, options, kFindSharedLinesGroup, false, [&](IDispatch* doc) { return FindWork(doc, t, m); });
}

int ApplySharedLines(IDispatch* app) {
    const DispatchRef doc = OpenPendingDocument(app, SharedLinePending.plans.empty(),
                                                L"Press Find first - nothing is waiting to be applied.",
                                                SharedLinePending.document);
    if (!doc) return PCH_CANNOT_RUN;
    ClinicEdit edit(app, doc.get());
    if (!edit.SwitchToMillimetres(app)) return PCH_CANNOT_RUN;
    edit.Open(kCutSharedLinesGroup);
    ActiveLayerKeeper keeper(doc.get());
    return ApplyWork(doc.get());
}

int CancelSharedLines(IDispatch* app) {
    if (!app) return PCH_CANNOT_RUN;
    const DispatchRef doc = OpenClinicDocument(app);
    SharedLinePending.Clear();
    if (!doc) return PCH_CANNOT_RUN;
    ClinicEdit edit(app, doc.get());
    edit.Open(kClearSharedMarksGroup);
    ActiveLayerKeeper keeper(doc.get());
    const MarkerNotes marks = ClearMarks();
    SetClinicMessage(L"Cancelled - nothing was changed.");
    AppendMarkerNotes(marks);
    return 0;
}

int CutSharedLinesNow(IDispatch* app, int options) {
    if (!app) return PCH_CANNOT_RUN;
    SharedLinePending.Clear();
    return RunClinicScan(app, options, kCutSharedLinesGroup, false, [](IDispatch*) { return CutNowWork(); });
}

}  // namespace qkclinic
