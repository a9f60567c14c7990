// Curves, sub-paths, segments, nodes and the curve record arrays.
#include "standin/objects.h"

#include <cstring>

#include "standin/record_info.h"

namespace standin {

// ---- record description ------------------------------------------------------

namespace {

// {B3A1D6E0-52C4-4F7A-8E19-6D0C2F5A7B41}
const GUID kCurveElementGuid = {0xb3a1d6e0, 0x52c4, 0x4f7a, {0x8e, 0x19, 0x6d, 0x0c, 0x2f, 0x5a, 0x7b, 0x41}};
// A description of another size, for answers a reader must refuse.
const GUID kWideElementGuid = {0xb3a1d6e1, 0x52c4, 0x4f7a, {0x8e, 0x19, 0x6d, 0x0c, 0x2f, 0x5a, 0x7b, 0x41}};

// The shared description of the curve element record, created on first use, with a size of
// sizeof(CurveElement). Every element array made here, and the type check on incoming arrays, use
// this one object.
ElementRecordInfo& ElementInfo() {
    static ElementRecordInfo info(sizeof(CurveElement), kCurveElementGuid, L"CurveElement");
    return info;
}

// A second description with a 40-byte record and its own GUID, used only by the WideElements form.
ElementRecordInfo& WideInfo() {
    static ElementRecordInfo info(40, kWideElementGuid, L"CurveElementWide");
    return info;
}

// Makes a zero-based VT_RECORD array with one cell per element, plus a one-long second dimension
// when twoDims is set. Each element is copied raw to offset i*cell.
SAFEARRAY* RecordArray(IRecordInfo* info, ULONG cell, const std::vector<CurveElement>& el, bool twoDims) {
    SAFEARRAYBOUND b[2] = {{static_cast<ULONG>(el.size()), 0}, {1, 0}};
    SAFEARRAY* psa = SafeArrayCreateEx(VT_RECORD, twoDims ? 2 : 1, b, info);
    if (!psa) return nullptr;
    // An empty element list yields a valid zero-length array without locking its data.
    if (el.empty()) return psa;
    void* data = nullptr;
    // When locking fails, the array is destroyed and null is returned, which the caller reports as
    // E_OUTOFMEMORY.
    if (FAILED(SafeArrayAccessData(psa, &data))) {
        SafeArrayDestroy(psa);
        return nullptr;
    }
    auto* bytes = static_cast<unsigned char*>(data);
    // Only sizeof(CurveElement) bytes are written into each cell; the cell stride comes from the
    // caller.
    for (std::size_t i = 0; i < el.size(); ++i) std::memcpy(bytes + i * cell, &el[i], sizeof(CurveElement));
    SafeArrayUnaccessData(psa);
    return psa;
}

}  // namespace

// Hands out the shared description with an added reference, which the caller must Release.
IRecordInfo* CurveRecordInfo() {
    ElementInfo().AddRef();
    return &ElementInfo();
}

// Reports the shared description's current reference count through Refs().
ULONG CurveRecordInfoRefs() { return ElementInfo().Refs(); }

// Converts the curve to elements at the document's millimetres-per-unit scale, then packages them
// in the form set by the session's curveInfoForm. out is initialised first, so every failure
// leaves it VT_EMPTY.
HRESULT CurveInfoVariant(CurveObj& curve, VARIANT& out) {
    VariantInit(&out);
    const CurveData* data = curve.Data();
    // A shape-bound curve has no data once its document is closed or its shape is gone or no
    // longer a curve.
    if (!data) return E_FAIL;
    const std::vector<CurveElement> el = CurveToElements(*data, curve.doc->MmPerUnit());
    switch (curve.session().options.curveInfoForm) {
    case CurveInfoForm::Direct:
    // These two forms share one path and differ only in the number of dimensions.
    case CurveInfoForm::TwoDimensions: {
        SAFEARRAY* psa = RecordArray(&ElementInfo(), sizeof(CurveElement), el,
                                     curve.session().options.curveInfoForm == CurveInfoForm::TwoDimensions);
        if (!psa) return E_OUTOFMEMORY;
        V_VT(&out) = VT_ARRAY | VT_RECORD;
        V_ARRAY(&out) = psa;
        return S_OK;
    }
    case CurveInfoForm::ByReference: {
        SAFEARRAY* psa = RecordArray(&ElementInfo(), sizeof(CurveElement), el, false);
        if (!psa) return E_OUTOFMEMORY;
        // The curve keeps the array; the caller only borrows it.
        if (curve.lent) SafeArrayDestroy(curve.lent);
        curve.lent = psa;
        V_VT(&out) = VT_BYREF | VT_ARRAY | VT_RECORD;
        // The variant holds the address of curve.lent, so an earlier answer in this form now sees
        // the newest array. Any such answer is valid only while the curve object lives.
        V_ARRAYREF(&out) = &curve.lent;
        return S_OK;
    }
    case CurveInfoForm::WideElements: {
        // The same element bytes, laid out in 40-byte cells under the wide description.
        // ElementsFromVariant does not accept this form back.
        SAFEARRAY* psa = RecordArray(&WideInfo(), 40, el, false);
        if (!psa) return E_OUTOFMEMORY;
        V_VT(&out) = VT_ARRAY | VT_RECORD;
        V_ARRAY(&out) = psa;
        return S_OK;
    }
    case CurveInfoForm::NotRecords: {
        // Flattens the elements to x and y pairs, so two elements give [x0, y0, x1, y1]; every
        // other field is dropped.
        SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(2 * el.size()));
        if (!psa) return E_OUTOFMEMORY;
        double* d = nullptr;
        // If locking fails, the array is still returned, without the coordinates written.
        if (SUCCEEDED(SafeArrayAccessData(psa, reinterpret_cast<void**>(&d)))) {
            for (std::size_t i = 0; i < el.size(); ++i) {
                d[2 * i] = el[i].x;
                d[2 * i + 1] = el[i].y;
            }
            SafeArrayUnaccessData(psa);
        }
        V_VT(&out) = VT_ARRAY | VT_R8;
        V_ARRAY(&out) = psa;
        return S_OK;
    }
    }
    // Reached only for a curveInfoForm value outside the listed cases.
    return E_FAIL;
}

// Accepts a record array passed directly, by reference, or through a VARIANT reference, and copies
// its first count elements into out. A negative count means all of them.
HRESULT ElementsFromVariant(const VARIANT& v, int count, std::vector<CurveElement>& out) {
    SAFEARRAY* psa = nullptr;
    if (V_VT(&v) == (VT_ARRAY | VT_RECORD))
        psa = V_ARRAY(&v);
    else if (V_VT(&v) == (VT_BYREF | VT_ARRAY | VT_RECORD))
        psa = V_ARRAYREF(&v) ? *V_ARRAYREF(&v) : nullptr;
    else if (V_VT(&v) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(&v))
        return ElementsFromVariant(*V_VARIANTREF(&v), count, out);
    else
        return DISP_E_TYPEMISMATCH;
    // Only a one-dimensional array with cells of exactly sizeof(CurveElement) bytes goes on. A
    // null array, the TwoDimensions answer and 40-byte wide cells all give E_INVALIDARG.
    if (!psa || SafeArrayGetDim(psa) != 1 || SafeArrayGetElemsize(psa) != sizeof(CurveElement)) return E_INVALIDARG;
    // Only arrays of the program's own curve elements are taken.
    IRecordInfo* info = nullptr;
    // The array's record description must match this program's element type. The borrowed
    // description is released once it has been compared.
    if (FAILED(SafeArrayGetRecordInfo(psa, &info)) || !info) return DISP_E_TYPEMISMATCH;
    const bool ours = ElementInfo().IsMatchingType(info);
    info->Release();
    if (!ours) return DISP_E_TYPEMISMATCH;
    LONG lb = 0, ub = -1;
    if (FAILED(SafeArrayGetLBound(psa, 1, &lb)) || FAILED(SafeArrayGetUBound(psa, 1, &ub))) return E_INVALIDARG;
    // Computed in long long: bounds 0..4 give 5, and an empty array (ub below lb) gives 0 without
    // overflow.
    const long long n = ub >= lb ? static_cast<long long>(ub) - lb + 1 : 0;
    // For example, with 5 elements a count of -1 takes all 5, 3 takes the first 3, and 6 is
    // rejected.
    const long long use = count < 0 ? n : count;
    if (use > n) return E_INVALIDARG;
    out.assign(static_cast<std::size_t>(use), CurveElement());
    // A count of zero leaves out empty and returns without locking the array.
    if (use == 0) return S_OK;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(psa, &data))) return E_FAIL;
    std::memcpy(out.data(), data, static_cast<std::size_t>(use) * sizeof(CurveElement));
    SafeArrayUnaccessData(psa);
    return S_OK;
}

// ---- Curve -------------------------------------------------------------------

CurveObj::CurveObj(std::shared_ptr<Document> d, int shapeId) : DispObject(d->sessionPtr()), doc(std::move(d)), shape(shapeId) {}

// Makes a curve that owns its data. Data and Edit use own whenever shape is zero.
CurveObj::CurveObj(std::shared_ptr<Document> d, CurveData data)
    : DispObject(d->sessionPtr()), doc(std::move(d)), own(std::move(data)) {}

CurveObj::~CurveObj() {
    // Frees the array lent by the last ByReference answer.
    if (lent) SafeArrayDestroy(lent);
}

// A shape-bound curve reads its shape's geometry live. It gives null once the document is closed,
// the shape is missing, or the shape is no longer a curve.
const CurveData* CurveObj::Data() const {
    if (!shape) return &own;
    const ShapeRecord* r = doc->Closed() ? nullptr : doc->Shape(shape);
    return r && r->type == kCurveShape ? &r->geometry : nullptr;
}

// An owned curve always gives its own data. A shape-bound one gives null once the document is
// closed or the shape is gone, so edits go straight into the shape's geometry.
CurveData* CurveObj::Edit() {
    if (!shape) return &own;
    ShapeRecord* r = doc->Closed() ? nullptr : doc->Edit(shape);
    return r ? &r->geometry : nullptr;
}

namespace {

// Takes a new reference on the curve, so each child collection keeps it alive for as long as the
// child lives.
Ref<CurveObj> Self(CurveObj& o) { return Ref<CurveObj>::Retain(&o); }

// SegmentCount and NodeCount are plugged into PathItems as the per-sub-path count.
int SegmentCount(const SubPathData& sp) { return static_cast<int>(sp.segments.size()); }
int NodeCount(const SubPathData& sp) { return sp.NodeCount(); }

// Count and Item of the Segments and Nodes collections, which run over one
// sub-path, or over the whole curve when sp < 0.
template <class Items, class ItemObj, int (*PerPath)(const SubPathData&)>
struct PathItems {
    // A stored sub-path index at or beyond the current count means the curve has shrunk, and this
    // is reported as failure. A negative index sums the count over every sub-path.
    static HRESULT Count(Items& o, Call& c) {
        const CurveData* d = o.curve->Data();
        if (!d || o.sp >= static_cast<int>(d->subPaths.size())) return c.Fail(L"the curve has changed");
        if (o.sp >= 0) return c.RetLong(PerPath(d->subPaths[static_cast<std::size_t>(o.sp)]));
        int n = 0;
        for (const SubPathData& sp : d->subPaths) n += PerPath(sp);
        return c.RetLong(n);
    }
    // Item is 1-based. Over the whole curve it walks the sub-paths, subtracting each one's count.
    // With sub-paths of 3 and 2 segments, Item(4) passes the first (k goes from 3 to 0) and
    // returns segment 0 of sub-path 1.
    static HRESULT Item(Items& o, Call& c) {
        int i;
        if (HRESULT hr = c.Args(i); FAILED(hr)) return hr;
        const CurveData* d = o.curve->Data();
        if (!d || o.sp >= static_cast<int>(d->subPaths.size())) return c.Fail(L"the curve has changed");
        if (i < 1) return DISP_E_BADINDEX;
        int k = i - 1;
        for (int p = o.sp < 0 ? 0 : o.sp; p < static_cast<int>(d->subPaths.size()); ++p) {
            const int n = PerPath(d->subPaths[static_cast<std::size_t>(p)]);
            if (k < n) return c.RetObject(new ItemObj(o.curve, p, k));
            // For a single sub-path the walk stops after that sub-path, so an index past its end
            // is bad instead of running into the next sub-path.
            if (o.sp >= 0) break;
            k -= n;
        }
        return DISP_E_BADINDEX;
    }
};

}  // namespace

// Child objects hold a reference to this curve plus index numbers, and they reread its data on
// each access. An edit made through one object is therefore seen by all the others.
std::span<const Member<CurveObj>> CurveObj::Members() {
    using M = Member<CurveObj>;
    static const M members[] = {
        M::Prop(L"SubPaths", [](CurveObj& o, Call& c) { return c.RetObject(new SubPathsObj(Self(o))); }),
        M::Prop(L"Segments", [](CurveObj& o, Call& c) { return c.RetObject(new SegmentsObj(Self(o), -1)); }),
        M::Prop(L"Nodes", [](CurveObj& o, Call& c) { return c.RetObject(new NodesObj(Self(o), -1)); }),
        M::Prop(L"Length",
                [](CurveObj& o, Call& c) {
                    double len = 0.0;
                    // Sums the raw lengths in the internal measure and converts the total to
                    // document units once.
                    for (const SubPathData& sp : o.Data()->subPaths) len += SubPathLength(sp);
                    return c.Ret(o.doc->ToUnit(len));
                }),
        M::Prop(L"Closed",
                [](CurveObj& o, Call& c) {
                    const auto& paths = o.Data()->subPaths;
                    // A curve with no sub-paths reports not closed; otherwise it is closed only if
                    // every sub-path is closed.
                    bool closed = !paths.empty();
                    for (const SubPathData& sp : paths) closed = closed && sp.closed;
                    return c.RetBool(closed);
                }),
        M::Method(L"GetCurveInfo",
                  [](CurveObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      VARIANT v;
                      if (HRESULT hr = CurveInfoVariant(o, v); FAILED(hr)) return hr;
                      return c.RetVariant(v);
                  }),
        // (records, [count]): replaces the whole curve.
        M::Method(L"PutCurveInfo",
                  [](CurveObj& o, Call& c) {
                      int count = -1;
                      // Takes one or two arguments. The count is optional and stays -1, meaning
                      // all elements, when omitted.
                      if (HRESULT hr = c.Arity(1, 2); FAILED(hr)) return hr;
                      if (c.Has(1))
                          if (HRESULT hr = c.Long(1, count); FAILED(hr)) return hr;
                      if (!c.Has(0)) return DISP_E_PARAMNOTOPTIONAL;
                      std::vector<CurveElement> el;
                      // A bad array shape or count becomes a readable message; type mismatches
                      // pass through unchanged.
                      if (HRESULT hr = ElementsFromVariant(*c.Arg(0), count, el); FAILED(hr)) {
                          if (hr == E_INVALIDARG) return c.Fail(L"the record array or its count is not acceptable");
                          return hr;
                      }
                      CurveData data;
                      std::wstring why;
                      // The curve is replaced only after the conversion succeeds, so a failure
                      // with a reason leaves the old curve intact.
                      if (!ElementsToCurve(el.data(), el.size(), o.doc->MmPerUnit(), data, &why)) return c.Fail(why);
                      *o.Edit() = std::move(data);
                      // Returns the number of elements actually used.
                      return c.RetLong(static_cast<int>(el.size()));
                  }),
        M::Method(L"CreateSubPath",
                  [](CurveObj& o, Call& c) {
                      double x, y;
                      if (HRESULT hr = c.Args(x, y); FAILED(hr)) return hr;
                      SubPathData sp;
                      // The start point is converted from document units into the internal measure
                      // before it is stored.
                      sp.x = o.doc->FromUnit(x);
                      sp.y = o.doc->FromUnit(y);
                      CurveData* d = o.Edit();
                      d->subPaths.push_back(sp);
                      // The returned sub-path refers to the new last position.
                      return c.RetObject(new SubPathObj(Self(o), static_cast<int>(d->subPaths.size()) - 1));
                  }),
    };
    return members;
}

// ---- SubPaths, SubPath ---------------------------------------------------------

SubPathsObj::SubPathsObj(Ref<CurveObj> c) : DispObject(c->doc->sessionPtr()), curve(std::move(c)) {}

std::span<const Member<SubPathsObj>> SubPathsObj::Members() {
    using M = Member<SubPathsObj>;
    static const M members[] = {
        M::Prop(L"Count",
                [](SubPathsObj& o, Call& c) {
                    const CurveData* d = o.curve->Data();
                    if (!d) return c.Fail(L"the curve no longer exists");
                    return c.RetLong(static_cast<int>(d->subPaths.size()));
                }),
        M::Prop(L"Item",
                [](SubPathsObj& o, Call& c) {
                    int i;
                    if (HRESULT hr = c.Args(i); FAILED(hr)) return hr;
                    const CurveData* d = o.curve->Data();
                    if (!d) return c.Fail(L"the curve no longer exists");
                    // Item is 1-based: a curve with two sub-paths accepts 1 and 2 and stores index
                    // 0 or 1.
                    if (i < 1 || i > static_cast<int>(d->subPaths.size())) return DISP_E_BADINDEX;
                    return c.RetObject(new SubPathObj(o.curve, i - 1));
                }),
    };
    return members;
}

SubPathObj::SubPathObj(Ref<CurveObj> c, int index) : DispObject(c->doc->sessionPtr()), curve(std::move(c)), sp(index) {}

// The stored index is a position, not an identity, so this checks only that the curve data exists
// and the position is still in range.
bool SubPathObj::Alive() const {
    const CurveData* d = curve->Data();
    return d && sp >= 0 && sp < static_cast<int>(d->subPaths.size());
}

namespace {

HRESULT AppendSegment(SubPathObj& o, Call& c, const SegmentData& s) {
    // A closed sub-path refuses new segments. The new segment's index is its position at the end
    // of the list.
    if (o.rec().closed) return c.Fail(L"the sub-path is closed");
    SubPathData& p = o.edit();
    p.segments.push_back(s);
    return c.RetObject(new SegmentObj(o.curve, o.sp, static_cast<int>(p.segments.size()) - 1));
}

}  // namespace

std::span<const Member<SubPathObj>> SubPathObj::Members() {
    using M = Member<SubPathObj>;
    static const M members[] = {
        M::Prop(
            L"Closed", [](SubPathObj& o, Call& c) { return c.RetBool(o.rec().closed); },
            [](SubPathObj& o, Call& c) {
                bool v;
                if (HRESULT hr = c.ValueBool(v); FAILED(hr)) return hr;
                // Closing or reopening goes through SetClosed on the editable sub-path rather than
                // setting the flag directly.
                o.edit().SetClosed(v);
                return S_OK;
            }),
        M::Prop(L"Segments", [](SubPathObj& o, Call& c) { return c.RetObject(new SegmentsObj(o.curve, o.sp)); }),
        M::Prop(L"Nodes", [](SubPathObj& o, Call& c) { return c.RetObject(new NodesObj(o.curve, o.sp)); }),
        M::Prop(L"Length", [](SubPathObj& o, Call& c) { return c.Ret(o.curve->doc->ToUnit(SubPathLength(o.rec()))); }),
        M::Prop(L"Index", [](SubPathObj& o, Call& c) { return c.RetLong(o.sp + 1); }),
        M::Prop(L"StartNode", [](SubPathObj& o, Call& c) { return c.RetObject(new NodeObj(o.curve, o.sp, 0)); }),
        M::Prop(L"EndNode",
                [](SubPathObj& o, Call& c) {
                    const SubPathData& p = o.rec();
                    // An empty sub-path reports node 0, its start point; otherwise the end node of
                    // its last segment.
                    const int last = p.segments.empty() ? 0 : p.SegmentEndNode(static_cast<int>(p.segments.size()) - 1);
                    return c.RetObject(new NodeObj(o.curve, o.sp, last));
                }),
        M::Method(L"AppendLineSegment",
                  [](SubPathObj& o, Call& c) {
                      double x, y;
                      if (HRESULT hr = c.Args(x, y); FAILED(hr)) return hr;
                      SegmentData s;
                      s.x = o.curve->doc->FromUnit(x);
                      s.y = o.curve->doc->FromUnit(y);
                      return AppendSegment(o, c, s);
                  }),
        // (x, y, starting control x, y, ending control x, y)
        M::Method(L"AppendCurveSegment2",
                  [](SubPathObj& o, Call& c) {
                      double x, y, c1x, c1y, c2x, c2y;
                      if (HRESULT hr = c.Args(x, y, c1x, c1y, c2x, c2y); FAILED(hr)) return hr;
                      const Document& d = *o.curve->doc;
                      SegmentData s;
                      s.curve = true;
                      // All six coordinates are converted from document units into the internal
                      // measure.
                      s.x = d.FromUnit(x), s.y = d.FromUnit(y);
                      s.c1x = d.FromUnit(c1x), s.c1y = d.FromUnit(c1y);
                      s.c2x = d.FromUnit(c2x), s.c2y = d.FromUnit(c2y);
                      return AppendSegment(o, c, s);
                  }),
    };
    return members;
}

// ---- Segments, Segment ---------------------------------------------------------

SegmentsObj::SegmentsObj(Ref<CurveObj> c, int path) : DispObject(c->doc->sessionPtr()), curve(std::move(c)), sp(path) {}

std::span<const Member<SegmentsObj>> SegmentsObj::Members() {
    using M = Member<SegmentsObj>;
    using Items = PathItems<SegmentsObj, SegmentObj, SegmentCount>;
    // Both collections share PathItems and differ only in the per-sub-path counter and the item
    // type they create.
    static const M members[] = {M::Prop(L"Count", Items::Count), M::Prop(L"Item", Items::Item)};
    return members;
}

SegmentObj::SegmentObj(Ref<CurveObj> c, int path, int index)
    : DispObject(c->doc->sessionPtr()), curve(std::move(c)), sp(path), seg(index) {}

bool SegmentObj::Alive() const {
    const CurveData* d = curve->Data();
    // Checks the curve data, then the sub-path position, then the segment position, in that order,
    // so path() is reached only with a valid sub-path.
    if (!d || sp < 0 || sp >= static_cast<int>(d->subPaths.size())) return false;
    return seg >= 0 && seg < static_cast<int>(path().segments.size());
}

namespace {

// A straight segment's control points lie on its nodes.
HRESULT ControlPoint(SegmentObj& o, Call& c, bool starting, bool wantX) {
    // A curve segment returns its stored control point. A straight one returns its start or end
    // node, so a line from (0,0) to (10,0) reports (0,0) as its starting control and (10,0) as its
    // ending control.
    const SegmentData& s = o.rec();
    double x, y;
    if (s.curve) {
        x = starting ? s.c1x : s.c2x;
        y = starting ? s.c1y : s.c2y;
    } else {
        o.path().Node(starting ? o.path().SegmentStartNode(o.seg) : o.path().SegmentEndNode(o.seg), x, y);
    }
    return c.Ret(o.curve->doc->ToUnit(wantX ? x : y));
}

}  // namespace

std::span<const Member<SegmentObj>> SegmentObj::Members() {
    using M = Member<SegmentObj>;
    static const M members[] = {
        M::Prop(L"StartNode", [](SegmentObj& o, Call& c) { return c.RetObject(new NodeObj(o.curve, o.sp, o.path().SegmentStartNode(o.seg))); }),
        M::Prop(L"EndNode", [](SegmentObj& o, Call& c) { return c.RetObject(new NodeObj(o.curve, o.sp, o.path().SegmentEndNode(o.seg))); }),
        M::Prop(L"StartingControlPointX", [](SegmentObj& o, Call& c) { return ControlPoint(o, c, true, true); }),
        M::Prop(L"StartingControlPointY", [](SegmentObj& o, Call& c) { return ControlPoint(o, c, true, false); }),
        M::Prop(L"EndingControlPointX", [](SegmentObj& o, Call& c) { return ControlPoint(o, c, false, true); }),
        M::Prop(L"EndingControlPointY", [](SegmentObj& o, Call& c) { return ControlPoint(o, c, false, false); }),
        // 0 straight, 1 curve.
        M::Prop(L"Type", [](SegmentObj& o, Call& c) { return c.RetLong(o.rec().curve ? 1 : 0); }),
        M::Prop(L"Index", [](SegmentObj& o, Call& c) { return c.RetLong(o.seg + 1); }),
        M::Prop(L"Length",
                [](SegmentObj& o, Call& c) {
                    // The length is measured from the segment's start node, which is held on the
                    // sub-path and not in the segment itself.
                    double x0, y0;
                    o.path().Node(o.path().SegmentStartNode(o.seg), x0, y0);
                    return c.Ret(o.curve->doc->ToUnit(SegmentLength(x0, y0, o.rec())));
                }),
    };
    return members;
}

// ---- Nodes, Node -------------------------------------------------------------

NodesObj::NodesObj(Ref<CurveObj> c, int path) : DispObject(c->doc->sessionPtr()), curve(std::move(c)), sp(path) {}

std::span<const Member<NodesObj>> NodesObj::Members() {
    using M = Member<NodesObj>;
    using Items = PathItems<NodesObj, NodeObj, NodeCount>;
    // Node counts come from SubPathData::NodeCount, so the whole-curve total is the sum over
    // sub-paths.
    static const M members[] = {M::Prop(L"Count", Items::Count), M::Prop(L"Item", Items::Item)};
    return members;
}

NodeObj::NodeObj(Ref<CurveObj> c, int path, int index) : DispObject(c->doc->sessionPtr()), curve(std::move(c)), sp(path), node(index) {}

bool NodeObj::Alive() const {
    const CurveData* d = curve->Data();
    if (!d || sp < 0 || sp >= static_cast<int>(d->subPaths.size())) return false;
    // Checks the node position against the sub-path's current node count, so a node number left
    // past the end after edits reads as not alive.
    return node >= 0 && node < path().NodeCount();
}

namespace {

HRESULT NodeCoordinate(NodeObj& o, Call& c, bool wantX) {
    double x, y;
    // Reads in the internal measure and converts the chosen coordinate to document units.
    o.path().Node(o.node, x, y);
    return c.Ret(o.curve->doc->ToUnit(wantX ? x : y));
}

HRESULT PutNodeCoordinate(NodeObj& o, Call& c, bool wantX) {
    double v;
    if (HRESULT hr = c.ValueFinite(v); FAILED(hr)) return hr;
    double x, y;
    // The current node is read first so that only the chosen coordinate changes and the other
    // keeps its value.
    o.path().Node(o.node, x, y);
    (wantX ? x : y) = o.curve->doc->FromUnit(v);
    // The write goes through Edit, so on a shape-bound curve it changes the shape's own geometry.
    o.curve->Edit()->subPaths[static_cast<std::size_t>(o.sp)].SetNode(o.node, x, y);
    return S_OK;
}

}  // namespace

std::span<const Member<NodeObj>> NodeObj::Members() {
    using M = Member<NodeObj>;
    static const M members[] = {
        M::Prop(
            L"PositionX", [](NodeObj& o, Call& c) { return NodeCoordinate(o, c, true); },
            [](NodeObj& o, Call& c) { return PutNodeCoordinate(o, c, true); }),
        M::Prop(
            L"PositionY", [](NodeObj& o, Call& c) { return NodeCoordinate(o, c, false); },
            [](NodeObj& o, Call& c) { return PutNodeCoordinate(o, c, false); }),
        M::Prop(L"Index", [](NodeObj& o, Call& c) { return c.RetLong(o.node + 1); }),
    };
    return members;
}

}  // namespace standin
