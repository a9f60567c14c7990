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
using qkfw::GetCountProperty;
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
};

CurveShapes ReadCurveShapes() {
    CurveShapes out;
    for (int i : ScannedKeepOrder()) {
        if (ClinicSession.copyLeft) break;
        const DispatchRef& shape = ClinicSession.shapeRefs[static_cast<std::size_t>(i)];
        if (!shape) continue;
        bool isCurve = false;
        std::vector<CurveInfoRecord> records = ReadShapeCurve(shape.get(), isCurve);
        if (records.empty()) continue;
        out.shapes.push_back({std::move(records), OutlineStyleKey(shape.get(), false)});
        out.scanIndex.push_back(i);
        out.isCurve.push_back(isCurve);
    }
    return out;
}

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

enum class PlanResult { Changed, Removed, Left };

// The cuts applied to the shape in the document, when its curve is still the
// one they were planned on.
PlanResult ApplyPlan(IDispatch* shape, const RememberedCurve& plan, std::span<const LineCut> cuts) {
    if (!shape) return PlanResult::Left;
    // The conversion stays, inside the undo step, even when the shape is then left.
    if (plan.needsConversion) CallMethod(shape, L"ConvertToCurves");
    const DispatchRef curve = GetPropertyObject(shape, L"Curve");
    std::vector<CurveInfoRecord> records;
    if (!qkfw::GetCurveRecords(curve.get(), records)) return PlanResult::Left;
    if (!SameCurveRecords(records, plan.records, kSameRecord)) return PlanResult::Left;
    const std::vector<CurveInfoRecord> rewritten = RewriteCurve(records, cuts, kMinPiece);
    if (rewritten.empty())
        return SUCCEEDED(CallMethod(shape, L"Delete")) ? PlanResult::Removed : PlanResult::Left;
    return SUCCEEDED(qkfw::PutCurveRecords(curve.get(), rewritten)) ? PlanResult::Changed : PlanResult::Left;
}

struct ApplyCount : SharedCutOutcome {
    void Add(PlanResult r, double cutLength) {
        if (r == PlanResult::Changed) ++changed;
        if (r == PlanResult::Removed) ++removed;
        if (r == PlanResult::Left) ++left;
        if (r != PlanResult::Left) length += cutLength;
    }
};

int ScannedCount() { return static_cast<int>(ClinicSession.shapes.size()); }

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
        SetClinicText(FormatTranslated(kSharedCap, kNoSharedLines, ScannedCount()));
    else
        SetClinicText(FormatTranslated(kSharedCap,
                                       L"%.0f mm of %.0f would no longer be cut twice, in %d object(s) - marked in "
                                       L"green. Press Apply to share them, or Cancel.",
                                       solved.sharedLength, solved.straightLength, plans));
    AppendMarkerNotes(marks);
    return plans;
}

// The keepers that still lie where Find read them.
std::vector<bool> CheckKeepers(const std::vector<DispatchRef>& found, std::size_t first) {
    const std::vector<RememberedCurve>& keepers = SharedLinePending.keepers;
    std::vector<bool> ok(keepers.size(), false);
    for (std::size_t k = 0; k < keepers.size(); ++k) {
        IDispatch* shape = found[first + k].get();
        if (!shape) continue;
        bool isCurve = false;
        ok[k] = SameCurveRecords(ReadShapeCurve(shape, isCurve), keepers[k].records, kSameRecord);
    }
    return ok;
}

int ApplyWork(IDispatch* doc) {
    SharedLinePendingState& pending = SharedLinePending;
    const MarkerNotes marks = ClearMarks();
    std::vector<std::int32_t> ids;
    for (const SharedLinePlan& p : pending.plans) ids.push_back(p.shape.staticId);
    for (const RememberedCurve& k : pending.keepers) ids.push_back(k.staticId);
    const std::vector<DispatchRef> found = FindShapesByStaticId(doc, ids);
    // Every keeper is checked before any shape changes: a stretch goes only
    // where the shape that draws it on is still the one Find saw.
    const std::vector<bool> keeperOk = CheckKeepers(found, pending.plans.size());
    if (RefuseCopyLeft()) return PCH_CANNOT_RUN;
    ApplyCount n;
    for (std::size_t i = 0; i < pending.plans.size(); ++i) {
        const SharedLinePlan& plan = pending.plans[i];
        std::vector<LineCut> usable;
        for (const LineCut& c : plan.cuts)
            if (keeperOk[static_cast<std::size_t>(c.keeper)]) usable.push_back(c);
        if (usable.empty()) {
            n.Add(PlanResult::Left, 0.0);
            continue;
        }
        const std::vector<LineCut> merged = MergeCuts(std::move(usable));
        n.Add(ApplyPlan(found[i].get(), plan.shape, merged), CutLength(plan.shape.records, merged));
    }
    pending.Clear();
    SetSharedCutMessage(n);
    AppendMarkerNotes(marks);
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
    if (n.changed + n.removed > 0)
        SetSharedCutMessage(n);
    else
        SetClinicText(FormatTranslated(kSharedCap, kNoSharedLines, ScannedCount()));
    return n.changed + n.removed;
}

// The entries still waiting for each id.
using IdSlots = std::unordered_map<std::int32_t, std::vector<std::size_t>>;

void CollectById(IDispatch* shapes, IdSlots& waiting, std::vector<DispatchRef>& out) {
    const int n = GetCountProperty(shapes);
    for (int i = 1; i <= n && !waiting.empty(); ++i) {
        DispatchRef shape = InvokeWithIndex(shapes, L"Item", i);
        if (!shape) continue;
        if (const auto it = waiting.find(ReadStaticId(shape.get())); it != waiting.end()) {
            for (std::size_t k : it->second) out[k] = shape;
            waiting.erase(it);
        }
        const DispatchRef members = GetPropertyObject(shape.get(), L"Shapes");
        if (members && GetCountProperty(members.get()) > 0) CollectById(members.get(), waiting, out);
    }
}

}  // namespace

DispatchRef OpenPendingDocument(IDispatch* app, bool nothingPending, const wchar_t* nothingMessage,
                                const DispatchRef& pendingDocument) {
    if (!app) return {};
    DispatchRef doc = OpenClinicDocument(app);
    if (!doc) return {};
    const wchar_t* refusal = nothingPending ? nothingMessage
                             : !qkfw::SameDocument(doc.get(), pendingDocument.get())
                                 ? L"Another document is open now - press Find again."
                                 : nullptr;
    if (!refusal) return doc;
    SetClinicMessage(refusal);
    ClinicSession.document.reset();
    return {};
}

std::int32_t ReadStaticId(IDispatch* shape) {
    int id = 0;
    if (!shape || !GetPropertyLong(shape, L"StaticID", id)) return 0;
    return id;
}

std::int32_t OutlineStyleKey(IDispatch* shape, bool withFill) {
    OutlineStyleValues v;
    if (const DispatchRef outline = GetPropertyObject(shape, L"Outline")) {
        v.hasOutline = true;
        GetPropertyDouble(outline.get(), L"Width", v.width);
        int value = 0;
        if (GetPropertyLong(outline.get(), L"Type", value)) v.type = value;
        const DispatchRef color = GetPropertyObject(outline.get(), L"Color");
        if (value = 0; color && GetPropertyLong(color.get(), L"RGBValue", value)) v.color = value;
    }
    if (withFill) {
        v.withFill = true;
        const DispatchRef fill = GetPropertyObject(shape, L"Fill");
        int value = 0;
        if (fill && GetPropertyLong(fill.get(), L"Type", value)) v.fillType = value;
        if (v.fillType == 1) {
            const DispatchRef color = GetPropertyObject(fill.get(), L"UniformColor");
            if (value = 0; color && GetPropertyLong(color.get(), L"RGBValue", value)) v.fillColor = value;
        }
    }
    return StyleKeyOf(v);
}

std::vector<CurveInfoRecord> ReadShapeCurve(IDispatch* shape, bool& isCurve) {
    std::vector<CurveInfoRecord> records;
    int type = 0;
    if (!GetPropertyLong(shape, L"Type", type)) type = 0;
    isCurve = type == qkfw::kShapeCurve;
    if (type != qkfw::kShapeRectangle && type != qkfw::kShapeCurve && type != qkfw::kShapePolygon) return records;
    const DispatchRef effects = GetPropertyObject(shape, L"Effects");
    if (effects && GetCountProperty(effects.get()) > 0) return records;
    if (isCurve) {
        const DispatchRef curve = GetPropertyObject(shape, L"Curve");
        qkfw::GetCurveRecords(curve.get(), records);
        return records;
    }
    const ReadingCopy copy(shape);
    if (!copy.get()) return records;
    CallMethod(copy.get(), L"ConvertToCurves");
    const DispatchRef curve = GetPropertyObject(copy.get(), L"Curve");
    qkfw::GetCurveRecords(curve.get(), records);
    return records;
}

std::vector<DispatchRef> FindShapesByStaticId(IDispatch* doc, const std::vector<std::int32_t>& ids) {
    std::vector<DispatchRef> out(ids.size());
    IdSlots waiting;
    for (std::size_t k = 0; k < ids.size(); ++k)
        if (ids[k] != 0) waiting[ids[k]].push_back(k);
    const DispatchRef page = GetPropertyObject(doc, L"ActivePage");
    const DispatchRef layers = GetPropertyObject(page.get(), L"Layers");
    const int n = GetCountProperty(layers.get());
    for (int i = 1; i <= n && !waiting.empty(); ++i) {
        const DispatchRef layer = InvokeWithIndex(layers.get(), L"Item", i);
        const DispatchRef shapes = GetPropertyObject(layer.get(), L"Shapes");
        if (shapes) CollectById(shapes.get(), waiting, out);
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
