// Pages, layers, shapes, ranges and their styles.
#include "standin/objects.h"

#include <algorithm>
#include <cmath>

namespace standin {

namespace {

// New shapes look as the program's defaults do: no fill, a thin black outline.
ShapeRecord NewRecord(ShapeType type, CurveData geometry) {
    ShapeRecord r;
    r.type = type;
    r.geometry = std::move(geometry);
    return r;
}

// Document calls that make shapes return the new id, with 0 meaning nothing was made. This helper
// turns 0 into a script error and any other id into a shape object, so every creating method
// reports failure the same way.
HRESULT RetShape(Call& c, const std::shared_ptr<Document>& doc, int id) {
    if (!id) return c.Fail(L"the shape could not be made");
    return c.RetObject(NewShape(doc, id));
}

// VT_BYREF is masked off so a string passed by reference also counts as text, and a null argument
// pointer is not text. The Item properties use this to choose between lookup by name and lookup by
// number.
bool IsText(const VARIANT* v) { return v && (V_VT(v) & ~VT_BYREF) == VT_BSTR; }

// Length getters and putters in the document unit, for anything with a box.
HRESULT RetLength(Call& c, const Document& doc, double mm) { return c.Ret(doc.ToUnit(mm)); }

// Moves the shape along one axis only, so that its box's left edge (horizontal) or bottom edge
// lands on a value given in document units. Example: a left edge at 10 mm and a target of 25 mm
// give a delta of 15, so the shape moves 15 mm right and keeps its size.
HRESULT MoveTo(Call& c, Document& doc, int id, bool horizontal) {
    double v;
    // If the assigned value can't be read, the handler returns before the document is touched.
    if (HRESULT hr = c.ValueFinite(v); FAILED(hr)) return hr;
    const Box b = doc.Bounds(id);
    const double target = doc.FromUnit(v);
    // The box edge and the converted target are both in millimetres, so the delta is too and can
    // go straight into the translation.
    const double delta = target - (horizontal ? b.left : b.bottom);
    doc.Transform(id, horizontal ? Affine::Translate(delta, 0.0) : Affine::Translate(0.0, delta));
    return S_OK;
}

// Scales the shape about its box centre so that the box becomes w by h, both given in document
// units. An empty box can't be scaled at all, and sizes are checked for sign only after conversion
// to millimetres.
HRESULT SetSize(Call& c, Document& doc, int id, double w, double h) {
    const Box b = doc.Bounds(id);
    if (b.empty) return c.Fail(L"the shape has no size");
    const double wmm = doc.FromUnit(w), hmm = doc.FromUnit(h);
    if (wmm < 0.0 || hmm < 0.0) return c.Fail(L"a size cannot be negative");
    // Works out one axis's factor and reports whether scaling can reach the wanted length. A
    // positive extent reaches any positive length (10 mm to 25 mm gives 2.5) but not 0, because
    // that would collapse the shape. A zero extent, such as the height of a horizontal line, can't
    // grow, so only a wanted 0 passes, and factor 1 leaves that axis alone.
    auto factor = [](double want, double have, double& f) {
        if (have > 0.0) {
            f = want / have;
            return want > 0.0;
        }
        f = 1.0;
        return want == 0.0;
    };
    double sx, sy;
    // Both axes are checked before anything is transformed, so a refused size leaves the shape
    // unchanged.
    if (!factor(wmm, b.Width(), sx) || !factor(hmm, b.Height(), sy))
        return c.Fail(L"that size cannot be reached by scaling");
    // Scaling about the box centre keeps CenterX and CenterY where they were while the edges move.
    doc.Transform(id, Affine::Scale(sx, sy, b.CenterX(), b.CenterY()));
    return S_OK;
}

}  // namespace

// ---- Page --------------------------------------------------------------------

PageObj::PageObj(std::shared_ptr<Document> d, int index) : DispObject(d->sessionPtr()), doc(std::move(d)), page(index) {}

// The member table is a function-local static, so it is built once and shared by every PageObj.
// Each handler reaches the page only through the shared Document and the stored page index.
std::span<const Member<PageObj>> PageObj::Members() {
    using M = Member<PageObj>;
    static const M members[] = {
        M::Prop(
            L"SizeWidth", [](PageObj& o, Call& c) { return RetLength(c, *o.doc, o.rec().width); },
            [](PageObj& o, Call& c) {
                // The page record holds millimetres: the new width is converted with FromUnit, and
                // the current height is passed back as stored so that only the width changes.
                double v;
                if (HRESULT hr = c.ValueFinite(v); FAILED(hr)) return hr;
                // Zero and negative sizes are refused before SetPageSize is called.
                if (v <= 0.0) return c.Fail(L"the page size must be positive");
                o.doc->SetPageSize(o.page, o.doc->FromUnit(v), o.rec().height);
                return S_OK;
            }),
        M::Prop(
            L"SizeHeight", [](PageObj& o, Call& c) { return RetLength(c, *o.doc, o.rec().height); },
            [](PageObj& o, Call& c) {
                double v;
                if (HRESULT hr = c.ValueFinite(v); FAILED(hr)) return hr;
                if (v <= 0.0) return c.Fail(L"the page size must be positive");
                // This mirrors the width setter: the stored width goes back unchanged and only the
                // height is converted and replaced.
                o.doc->SetPageSize(o.page, o.rec().width, o.doc->FromUnit(v));
                return S_OK;
            }),
        M::Prop(L"CenterX", [](PageObj& o, Call& c) { return RetLength(c, *o.doc, 0.5 * o.rec().width); }),
        M::Prop(L"CenterY", [](PageObj& o, Call& c) { return RetLength(c, *o.doc, 0.5 * o.rec().height); }),
        M::Prop(L"LeftX", [](PageObj& o, Call& c) { return RetLength(c, *o.doc, 0.0); }),
        M::Prop(L"BottomY", [](PageObj& o, Call& c) { return RetLength(c, *o.doc, 0.0); }),
        M::Prop(L"RightX", [](PageObj& o, Call& c) { return RetLength(c, *o.doc, o.rec().width); }),
        M::Prop(L"TopY", [](PageObj& o, Call& c) { return RetLength(c, *o.doc, o.rec().height); }),
        M::Prop(L"Index", [](PageObj& o, Call& c) { return c.RetLong(o.page); }),
        M::Prop(L"Layers", [](PageObj& o, Call& c) { return c.RetObject(new LayersObj(o.doc, o.page)); }),
        M::Prop(L"Shapes", [](PageObj& o, Call& c) { return c.RetObject(new ShapesObj(o.doc, ShapesObj::Source::Page, o.page)); }),
        M::Method(L"CreateLayer",
                  [](PageObj& o, Call& c) {
                      std::wstring name;
                      if (HRESULT hr = c.Args(name); FAILED(hr)) return hr;
                      // The name is moved into AddLayer, which returns the new layer's id, or 0 if
                      // it could not make one.
                      const int id = o.doc->AddLayer(o.page, std::move(name));
                      // A zero id becomes a script error instead of a layer object that points at
                      // nothing.
                      if (!id) return c.Fail(L"the layer could not be made");
                      return c.RetObject(new LayerObj(o.doc, id));
                  }),
        M::Method(L"Activate",
                  [](PageObj& o, Call& c) {
                      // Args with nothing to read still runs the argument check, and any failure
                      // returns before the active page changes.
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      o.doc->SetActivePage(o.page);
                      return S_OK;
                  }),
    };
    return members;
}

// ---- Layers ------------------------------------------------------------------

LayersObj::LayersObj(std::shared_ptr<Document> d, int p) : DispObject(d->sessionPtr()), doc(std::move(d)), page(p) {}

// The layer collection keeps only the document and page index. Count and Item read the page's
// layer list afresh on every call, so they follow layers added after the collection object was
// made.
std::span<const Member<LayersObj>> LayersObj::Members() {
    using M = Member<LayersObj>;
    static const M members[] = {
        M::Prop(L"Count", [](LayersObj& o, Call& c) { return c.RetLong(static_cast<int>(o.doc->Page(o.page)->layers.size())); }),
        // By index from 1, or by name.
        M::Prop(L"Item",
                [](LayersObj& o, Call& c) {
                    // Exactly one argument is required, either a name or a number.
                    if (HRESULT hr = c.Arity(1, 1); FAILED(hr)) return hr;
                    // The page's layer ids are used in stored order, so number 1 is the first
                    // entry of that vector.
                    const std::vector<int>& layers = o.doc->Page(o.page)->layers;
                    // A text argument means lookup by name, and any other argument is read as a
                    // number.
                    if (IsText(c.Arg(0))) {
                        std::wstring name;
                        if (HRESULT hr = c.Text(0, name); FAILED(hr)) return hr;
                        const int id = o.doc->FindLayer(o.page, name);
                        // FindLayer gives 0 when no layer has that name, and this is reported as
                        // DISP_E_BADINDEX, the usual error for a missing collection item.
                        if (!id) return DISP_E_BADINDEX;
                        return c.RetObject(new LayerObj(o.doc, id));
                    }
                    int i;
                    if (HRESULT hr = c.Long(0, i); FAILED(hr)) return hr;
                    // Numbers count from 1. For a page with three layers only 1 to 3 are valid,
                    // and 0 or 4 give DISP_E_BADINDEX.
                    if (i < 1 || i > static_cast<int>(layers.size())) return DISP_E_BADINDEX;
                    // Example: i = 1 selects layers[0], the first stored layer. ShapesObj, by
                    // contrast, counts layer shapes from the back.
                    return c.RetObject(new LayerObj(o.doc, layers[static_cast<std::size_t>(i - 1)]));
                }),
    };
    return members;
}

// ---- Layer -------------------------------------------------------------------

LayerObj::LayerObj(std::shared_ptr<Document> d, int id) : DispObject(d->sessionPtr()), doc(std::move(d)), layer(id) {}

// Each property setter writes through EditLayer straight into the layer record's field. Getters
// read the same record through rec().
std::span<const Member<LayerObj>> LayerObj::Members() {
    using M = Member<LayerObj>;
    static const M members[] = {
        M::Prop(
            L"Name", [](LayerObj& o, Call& c) { return c.RetText(o.rec().name); },
            [](LayerObj& o, Call& c) { return c.ValueText(o.doc->EditLayer(o.layer)->name); }),
        M::Prop(
            L"Editable", [](LayerObj& o, Call& c) { return c.RetBool(o.rec().editable); },
            [](LayerObj& o, Call& c) { return c.ValueBool(o.doc->EditLayer(o.layer)->editable); }),
        M::Prop(
            L"Printable", [](LayerObj& o, Call& c) { return c.RetBool(o.rec().printable); },
            [](LayerObj& o, Call& c) { return c.ValueBool(o.doc->EditLayer(o.layer)->printable); }),
        M::Prop(
            L"Visible", [](LayerObj& o, Call& c) { return c.RetBool(o.rec().visible); },
            [](LayerObj& o, Call& c) { return c.ValueBool(o.doc->EditLayer(o.layer)->visible); }),
        M::Method(L"Activate",
                  [](LayerObj& o, Call& c) {
                      // Any argument failure returns before the active layer changes.
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      o.doc->SetActiveLayer(o.layer);
                      return S_OK;
                  }),
        M::Prop(L"Shapes", [](LayerObj& o, Call& c) { return c.RetObject(new ShapesObj(o.doc, ShapesObj::Source::Layer, o.layer)); }),
        // (centre x, centre y, radius [, second radius])
        M::Method(L"CreateEllipse2",
                  [](LayerObj& o, Call& c) {
                      // r2 keeps 0.0 when the optional fourth argument is left out. ArgsFrom(3,
                      // ...) is given three required values first.
                      double x, y, r1, r2 = 0.0;
                      if (HRESULT hr = c.ArgsFrom(3, x, y, r1, r2); FAILED(hr)) return hr;
                      // A missing or zero second radius becomes r1, so (50, 50, 10) draws a circle
                      // of radius 10.
                      if (r2 == 0.0) r2 = r1;
                      // The check runs after the default is applied, so an explicit negative or
                      // zero second radius is still refused.
                      if (r1 <= 0.0 || r2 <= 0.0) return c.Fail(L"an ellipse needs positive radii");
                      // The centre and both radii are converted from document units to millimetres
                      // before the curve is built.
                      const Document& d = *o.doc;
                      return RetShape(c, o.doc, o.doc->AddShape(o.layer, NewRecord(kEllipseShape,
                          EllipseCurve(d.FromUnit(x), d.FromUnit(y), d.FromUnit(r1), d.FromUnit(r2)))));
                  }),
        // (left, top, right, bottom)
        M::Method(L"CreateEllipse",
                  [](LayerObj& o, Call& c) {
                      // All four edges are required. Edges may come in either order because only
                      // their midpoints and distances are used.
                      double l, t, r, b;
                      if (HRESULT hr = c.Args(l, t, r, b); FAILED(hr)) return hr;
                      // Equal opposite edges would give a zero radius, so they are refused.
                      // Reversed edges are accepted.
                      if (l == r || t == b) return c.Fail(L"an ellipse needs a size");
                      const Document& d = *o.doc;
                      // Example: l = 10, r = 30, t = 40, b = 20 give the centre (20, 30) and radii
                      // 10 and 10, the same as CreateEllipse2(20, 30, 10).
                      return RetShape(c, o.doc, o.doc->AddShape(o.layer, NewRecord(kEllipseShape,
                          EllipseCurve(d.FromUnit(0.5 * (l + r)), d.FromUnit(0.5 * (t + b)),
                                       d.FromUnit(0.5 * std::fabs(r - l)), d.FromUnit(0.5 * std::fabs(t - b))))));
                  }),
        // (left, bottom, width, height [, corner radius])
        M::Method(L"CreateRectangle2",
                  [](LayerObj& o, Call& c) {
                      // The corner radius is optional and stays 0.0 when it is left out. The first
                      // four arguments are required.
                      double x, y, w, h, radius = 0.0;
                      if (HRESULT hr = c.ArgsFrom(4, x, y, w, h, radius); FAILED(hr)) return hr;
                      // Width and height must both be positive here. CreateRectangle instead takes
                      // edges in either order.
                      if (w <= 0.0 || h <= 0.0) return c.Fail(L"a rectangle needs a positive size");
                      const Document& d = *o.doc;
                      return RetShape(c, o.doc, o.doc->AddShape(o.layer, NewRecord(kRectangleShape,
                          RectangleCurve(d.FromUnit(x), d.FromUnit(y), d.FromUnit(w), d.FromUnit(h), d.FromUnit(radius)))));
                  }),
        // (left, top, right, bottom [, corner radius])
        M::Method(L"CreateRectangle",
                  [](LayerObj& o, Call& c) {
                      // Takes edges instead of a corner and size. The corner radius is optional as
                      // in CreateRectangle2.
                      double l, t, r, b, radius = 0.0;
                      if (HRESULT hr = c.ArgsFrom(4, l, t, r, b, radius); FAILED(hr)) return hr;
                      // Only equal opposite edges are refused. Reversed edges are normalised
                      // below.
                      if (l == r || t == b) return c.Fail(L"a rectangle needs a size");
                      const Document& d = *o.doc;
                      // The smaller x and smaller y give the bottom-left corner, and the absolute
                      // differences give the size. Example: l = 30, t = 40, r = 10, b = 20 give
                      // the corner (10, 20) and a size of 20 by 20.
                      return RetShape(c, o.doc, o.doc->AddShape(o.layer, NewRecord(kRectangleShape,
                          RectangleCurve(d.FromUnit(std::min(l, r)), d.FromUnit(std::min(t, b)),
                                         d.FromUnit(std::fabs(r - l)), d.FromUnit(std::fabs(t - b)), d.FromUnit(radius)))));
                  }),
        M::Method(L"CreateLineSegment",
                  [](LayerObj& o, Call& c) {
                      // Both end points are required. Equal points are not refused, so a
                      // zero-length line can be made.
                      double x1, y1, x2, y2;
                      if (HRESULT hr = c.Args(x1, y1, x2, y2); FAILED(hr)) return hr;
                      const Document& d = *o.doc;
                      // The sub-path's own x and y are its start point. The single segment added
                      // below carries the end point.
                      SubPathData sp;
                      sp.x = d.FromUnit(x1);
                      sp.y = d.FromUnit(y1);
                      // Fields of the segment other than x and y keep their defaults.
                      SegmentData s;
                      s.x = d.FromUnit(x2);
                      s.y = d.FromUnit(y2);
                      sp.segments.push_back(s);
                      CurveData curve;
                      curve.subPaths.push_back(std::move(sp));
                      // The line is stored as a general curve shape, so its Curve property returns
                      // a curve object.
                      return RetShape(c, o.doc, o.doc->AddShape(o.layer, NewRecord(kCurveShape, std::move(curve))));
                  }),
        M::Method(L"CreateCurve",
                  [](LayerObj& o, Call& c) {
                      CurveObj* curve = nullptr;
                      // The argument must be a curve object, and a failure to read one returns
                      // before anything is made.
                      if (HRESULT hr = c.Args(curve); FAILED(hr)) return hr;
                      const CurveData* data = curve->Data();
                      // Data() gives null when the curve object's source no longer exists, and
                      // this becomes a script error.
                      if (!data) return c.Fail(L"the curve no longer exists");
                      // NewRecord takes CurveData by value, so the new shape holds its own copy
                      // and later edits to the source curve don't reach it.
                      return RetShape(c, o.doc, o.doc->AddShape(o.layer, NewRecord(kCurveShape, *data)));
                  }),
    };
    return members;
}

// ---- Shapes ------------------------------------------------------------------

ShapesObj::ShapesObj(std::shared_ptr<Document> d, Source s, int id, std::vector<int> ids)
    : DispObject(d->sessionPtr()), doc(std::move(d)), source(s), owner(id), list(std::move(ids)) {}

// Works out the count afresh from the document on each call. An owner id that no longer resolves
// gives 0 instead of an error.
int ShapesObj::Count() const {
    switch (source) {
    case Source::Layer: {
        const LayerRecord* l = doc->Layer(owner);
        return l ? static_cast<int>(l->shapes.size()) : 0;
    }
    case Source::Group: {
        const ShapeRecord* g = doc->Shape(owner);
        return g ? static_cast<int>(g->children.size()) : 0;
    }
    // A page's count is the sum of its layers' shape counts. Layer ids that don't resolve add
    // nothing.
    case Source::Page: {
        const PageRecord* p = doc->Page(owner);
        int n = 0;
        if (p)
            for (int l : p->layers)
                if (const LayerRecord* lr = doc->Layer(l)) n += static_cast<int>(lr->shapes.size());
        return n;
    }
    // A List collection counts the ids it was given when it was made.
    case Source::List: return static_cast<int>(list.size());
    }
    // Reached only for a source value not handled above.
    return 0;
}

// Maps a number from 1 to a shape id, or to 0 when the number is out of range. Callers such as
// Item treat 0 as not found.
int ShapesObj::At(int index) const {
    if (index < 1) return 0;
    // Layer and group vectors are read from the back, so number 1 is the last stored id. Example:
    // with shapes {4, 7, 9}, 1 gives 9, 3 gives 4, and 4 gives 0.
    auto fromBack = [&](const std::vector<int>& v, int i) {
        return i <= static_cast<int>(v.size()) ? v[v.size() - static_cast<std::size_t>(i)] : 0;
    };
    switch (source) {
    case Source::Layer: {
        const LayerRecord* l = doc->Layer(owner);
        return l ? fromBack(l->shapes, index) : 0;
    }
    case Source::Group: {
        const ShapeRecord* g = doc->Shape(owner);
        return g ? fromBack(g->children, index) : 0;
    }
    case Source::Page: {
        // Top layer first, each from its front.
        const PageRecord* p = doc->Page(owner);
        if (!p) return 0;
        // Layers are walked from the last stored to the first, taking each layer's shapes from the
        // back. The index shrinks by each skipped layer's size.
        for (auto l = p->layers.rbegin(); l != p->layers.rend(); ++l) {
            const LayerRecord* lr = doc->Layer(*l);
            if (!lr) continue;
            const int n = static_cast<int>(lr->shapes.size());
            if (index <= n) return fromBack(lr->shapes, index);
            // Example: layers A with 2 shapes then B with 3. Index 4 is more than B's 3, so it
            // becomes 1, and A's last shape is returned.
            index -= n;
        }
        return 0;
    }
    case Source::List:
        // A List is read from the front, unlike the other sources, so it keeps the order its ids
        // were given in.
        return index <= static_cast<int>(list.size()) ? list[static_cast<std::size_t>(index - 1)] : 0;
    }
    return 0;
}

std::span<const Member<ShapesObj>> ShapesObj::Members() {
    using M = Member<ShapesObj>;
    static const M members[] = {
        M::Prop(L"Count", [](ShapesObj& o, Call& c) { return c.RetLong(o.Count()); }),
        // From 1 at the front, or the first shape of that name.
        M::Prop(L"Item",
                [](ShapesObj& o, Call& c) {
                    // Exactly one argument is required, either a name or a number.
                    if (HRESULT hr = c.Arity(1, 1); FAILED(hr)) return hr;
                    if (IsText(c.Arg(0))) {
                        std::wstring name;
                        if (HRESULT hr = c.Text(0, name); FAILED(hr)) return hr;
                        // Name lookup walks the collection in At order, from the front, and
                        // returns the first shape with an equal name.
                        for (int i = 1, n = o.Count(); i <= n; ++i) {
                            // r is checked because an id may not resolve to a shape record.
                            const ShapeRecord* r = o.doc->Shape(o.At(i));
                            if (r && r->name == name) return c.RetObject(NewShape(o.doc, r->id));
                        }
                        return DISP_E_BADINDEX;
                    }
                    int i;
                    if (HRESULT hr = c.Long(0, i); FAILED(hr)) return hr;
                    // At already returns 0 for numbers below 1 or past the end, so no separate
                    // range check is needed.
                    const int id = o.At(i);
                    if (!id) return DISP_E_BADINDEX;
                    return c.RetObject(NewShape(o.doc, id));
                }),
        M::Method(L"All",
                  [](ShapesObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      std::vector<int> ids;
                      // Takes a snapshot of the ids in At order. The range does not follow later
                      // additions or deletions in the source.
                      for (int i = 1, n = o.Count(); i <= n; ++i) ids.push_back(o.At(i));
                      // The resulting range keeps that front-first order, and its Item and Shapes
                      // members read it from the front.
                      return c.RetObject(new ShapeRangeObj(o.doc, std::move(ids)));
                  }),
    };
    return members;
}

// ---- ShapeRange --------------------------------------------------------------

ShapeRangeObj::ShapeRangeObj(std::shared_ptr<Document> d, std::vector<int> list)
    : DispObject(d->sessionPtr()), doc(std::move(d)), ids(std::move(list)) {}

namespace {

// Joins the boxes of every id in the range into one box. The edge and size properties below each
// recompute it.
Box RangeBox(const ShapeRangeObj& o) {
    Box b;
    // Each member's box comes from Bounds, so the union reflects each member's current geometry
    // when the property is read.
    for (int id : o.ids) b.Add(o.doc->Bounds(id));
    return b;
}

}  // namespace

std::span<const Member<ShapeRangeObj>> ShapeRangeObj::Members() {
    using M = Member<ShapeRangeObj>;
    static const M members[] = {
        M::Prop(L"Count", [](ShapeRangeObj& o, Call& c) { return c.RetLong(static_cast<int>(o.ids.size())); }),
        M::Prop(L"Item",
                [](ShapeRangeObj& o, Call& c) {
                    // Only a number is accepted here. Unlike the Shapes collection, there is no
                    // lookup by name.
                    int i;
                    if (HRESULT hr = c.Args(i); FAILED(hr)) return hr;
                    // Positions count from 1 in the range's own order.
                    if (i < 1 || i > static_cast<int>(o.ids.size())) return DISP_E_BADINDEX;
                    return c.RetObject(NewShape(o.doc, o.ids[static_cast<std::size_t>(i - 1)]));
                }),
        M::Prop(L"Shapes", [](ShapeRangeObj& o, Call& c) { return c.RetObject(new ShapesObj(o.doc, ShapesObj::Source::List, 0, o.ids)); }),
        M::Method(L"Combine",
                  [](ShapeRangeObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // Combine gives 0 when nothing can be made, and RetShape turns that into an
                      // error.
                      return RetShape(c, o.doc, o.doc->Combine(o.ids));
                  }),
        M::Method(L"Group",
                  [](ShapeRangeObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // The range's ids are passed as they are, and RetShape reports a zero id as
                      // failure.
                      return RetShape(c, o.doc, o.doc->Group(o.ids));
                  }),
        M::Method(L"Add",
                  [](ShapeRangeObj& o, Call& c) {
                      ShapeObj* s = nullptr;
                      if (HRESULT hr = c.Args(s); FAILED(hr)) return hr;
                      // Shapes are compared by Document pointer, so a shape from another open
                      // document can't join this range.
                      if (s->doc != o.doc) return c.Fail(L"the shape belongs to another document");
                      // Ids are not checked for duplicates, so adding the same shape twice lists
                      // it twice.
                      o.ids.push_back(s->id);
                      return S_OK;
                  }),
        M::Method(L"Remove",
                  [](ShapeRangeObj& o, Call& c) {
                      int i;
                      if (HRESULT hr = c.Args(i); FAILED(hr)) return hr;
                      // Positions count from 1, and removing one shifts every later id down by
                      // one.
                      if (i < 1 || i > static_cast<int>(o.ids.size())) return DISP_E_BADINDEX;
                      // Example: with ids {4, 7, 9}, Remove(2) leaves {4, 9}.
                      o.ids.erase(o.ids.begin() + (i - 1));
                      return S_OK;
                  }),
        M::Method(L"CreateSelection",
                  [](ShapeRangeObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // The selection is cleared first, so afterwards exactly the range's shapes
                      // are selected.
                      o.doc->ClearSelection();
                      // Each id is passed with the same flag that Shape.AddToSelection uses, so
                      // the shapes build up one by one instead of replacing each other.
                      for (int id : o.ids) o.doc->Select(id, true);
                      return S_OK;
                  }),
        M::Method(L"AddToSelection",
                  [](ShapeRangeObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // Without the clearing step, shapes that are already selected stay selected.
                      for (int id : o.ids) o.doc->Select(id, true);
                      return S_OK;
                  }),
        M::Method(L"Delete",
                  [](ShapeRangeObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // The ids are deleted in range order but stay in the range afterwards.
                      for (int id : o.ids) o.doc->Delete(id);
                      return S_OK;
                  }),
        M::Prop(L"LeftX", [](ShapeRangeObj& o, Call& c) { return RetLength(c, *o.doc, RangeBox(o).left); }),
        M::Prop(L"BottomY", [](ShapeRangeObj& o, Call& c) { return RetLength(c, *o.doc, RangeBox(o).bottom); }),
        M::Prop(L"RightX", [](ShapeRangeObj& o, Call& c) { return RetLength(c, *o.doc, RangeBox(o).right); }),
        M::Prop(L"TopY", [](ShapeRangeObj& o, Call& c) { return RetLength(c, *o.doc, RangeBox(o).top); }),
        M::Prop(L"SizeWidth", [](ShapeRangeObj& o, Call& c) { return RetLength(c, *o.doc, RangeBox(o).Width()); }),
        M::Prop(L"SizeHeight", [](ShapeRangeObj& o, Call& c) { return RetLength(c, *o.doc, RangeBox(o).Height()); }),
    };
    return members;
}

// ---- Shape -------------------------------------------------------------------

ShapeObj::ShapeObj(std::shared_ptr<Document> d, int shapeId) : DispObject(d->sessionPtr()), doc(std::move(d)), id(shapeId) {}

// Each handler reaches the shape through the shared Document by id, so several ShapeObj values for
// one id all see the same record. Geometry comes from Bounds in millimetres and is converted to
// document units on the way out.
std::span<const Member<ShapeObj>> ShapeObj::Members() {
    using M = Member<ShapeObj>;
    static const M members[] = {
        M::Prop(
            L"Name", [](ShapeObj& o, Call& c) { return c.RetText(o.rec().name); },
            [](ShapeObj& o, Call& c) { return c.ValueText(o.doc->Edit(o.id)->name); }),
        M::Prop(L"Type", [](ShapeObj& o, Call& c) { return c.RetLong(o.rec().type); }),
        M::Prop(L"StaticID", [](ShapeObj& o, Call& c) { return c.RetLong(o.session().options.numberObjects ? o.id : 0); }),
        M::Prop(
            L"LeftX", [](ShapeObj& o, Call& c) { return RetLength(c, *o.doc, o.doc->Bounds(o.id).left); },
            [](ShapeObj& o, Call& c) { return MoveTo(c, *o.doc, o.id, true); }),
        M::Prop(
            L"BottomY", [](ShapeObj& o, Call& c) { return RetLength(c, *o.doc, o.doc->Bounds(o.id).bottom); },
            [](ShapeObj& o, Call& c) { return MoveTo(c, *o.doc, o.id, false); }),
        M::Prop(L"RightX", [](ShapeObj& o, Call& c) { return RetLength(c, *o.doc, o.doc->Bounds(o.id).right); }),
        M::Prop(L"TopY", [](ShapeObj& o, Call& c) { return RetLength(c, *o.doc, o.doc->Bounds(o.id).top); }),
        M::Prop(L"CenterX", [](ShapeObj& o, Call& c) { return RetLength(c, *o.doc, o.doc->Bounds(o.id).CenterX()); }),
        M::Prop(L"CenterY", [](ShapeObj& o, Call& c) { return RetLength(c, *o.doc, o.doc->Bounds(o.id).CenterY()); }),
        M::Prop(
            L"SizeWidth", [](ShapeObj& o, Call& c) { return RetLength(c, *o.doc, o.doc->Bounds(o.id).Width()); },
            [](ShapeObj& o, Call& c) {
                // The current height is read in millimetres and turned back into document units,
                // because SetSize takes both sizes in document units.
                double w;
                if (HRESULT hr = c.ValueFinite(w); FAILED(hr)) return hr;
                // Keeping the height as it is means only the width is rescaled. A shape with zero
                // height still passes, because the wanted height is also 0.
                return SetSize(c, *o.doc, o.id, w, o.doc->ToUnit(o.doc->Bounds(o.id).Height()));
            }),
        M::Prop(
            L"SizeHeight", [](ShapeObj& o, Call& c) { return RetLength(c, *o.doc, o.doc->Bounds(o.id).Height()); },
            [](ShapeObj& o, Call& c) {
                double h;
                if (HRESULT hr = c.ValueFinite(h); FAILED(hr)) return hr;
                // This mirrors SizeWidth: the current width is passed back unchanged and only the
                // height changes.
                return SetSize(c, *o.doc, o.id, o.doc->ToUnit(o.doc->Bounds(o.id).Width()), h);
            }),
        // Only curve shapes have a curve of their own; others convert first.
        M::Prop(L"Curve",
                [](ShapeObj& o, Call& c) {
                    // Shapes that aren't curve shapes return Nothing instead of an error.
                    if (o.rec().type != kCurveShape) return c.RetNothing();
                    return c.RetObject(new CurveObj(o.doc, o.id));
                }),
        M::Prop(L"Effects", [](ShapeObj& o, Call& c) { return c.RetObject(new EffectsObj(o.doc, o.id)); }),
        M::Prop(L"Fill", [](ShapeObj& o, Call& c) { return c.RetObject(new FillObj(o.doc, o.id)); }),
        M::Prop(L"Outline", [](ShapeObj& o, Call& c) { return c.RetObject(new OutlineObj(o.doc, o.id)); }),
        M::Prop(L"Layer", [](ShapeObj& o, Call& c) { return c.RetObject(new LayerObj(o.doc, o.rec().layer)); }),
        M::Prop(L"Shapes", [](ShapeObj& o, Call& c) { return c.RetObject(new ShapesObj(o.doc, ShapesObj::Source::Group, o.id)); }),
        M::Prop(L"ZOrder", [](ShapeObj& o, Call& c) { return c.RetLong(o.doc->ZOrder(o.id)); }),
        M::Prop(L"Selected", [](ShapeObj& o, Call& c) { return c.RetBool(o.doc->IsSelected(o.id)); }),
        // ([dx, dy]): the copy lies just in front of the original.
        M::Method(L"Duplicate",
                  [](ShapeObj& o, Call& c) {
                      double dx = 0.0, dy = 0.0;
                      // Both offsets are optional and default to 0, so calling with no arguments
                      // puts the copy exactly over the original.
                      if (HRESULT hr = c.ArgsFrom(0, dx, dy); FAILED(hr)) return hr;
                      // The offsets are converted to millimetres, and a zero id from Duplicate
                      // becomes an error.
                      return RetShape(c, o.doc, o.doc->Duplicate(o.id, o.doc->FromUnit(dx), o.doc->FromUnit(dy)));
                  }),
        M::Method(L"ConvertToCurves",
                  [](ShapeObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // Any failure reading arguments returns before the shape is converted.
                      o.doc->ConvertToCurves(o.id);
                      return S_OK;
                  }),
        M::Method(L"Delete",
                  [](ShapeObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // Only this shape's id is deleted. The ShapeObj itself keeps its id after
                      // this call.
                      o.doc->Delete(o.id);
                      return S_OK;
                  }),
        M::Method(L"Move",
                  [](ShapeObj& o, Call& c) {
                      double dx, dy;
                      // Both offsets are required. The move is relative to where the shape is now,
                      // unlike the LeftX and BottomY setters.
                      if (HRESULT hr = c.Args(dx, dy); FAILED(hr)) return hr;
                      o.doc->Transform(o.id, Affine::Translate(o.doc->FromUnit(dx), o.doc->FromUnit(dy)));
                      return S_OK;
                  }),
        // About the box centre.
        M::Method(L"SetSize",
                  [](ShapeObj& o, Call& c) {
                      double w, h;
                      if (HRESULT hr = c.Args(w, h); FAILED(hr)) return hr;
                      // Both sizes are required and in document units. The shared helper refuses
                      // sizes that scaling can't reach.
                      return SetSize(c, *o.doc, o.id, w, h);
                  }),
        // Counter-clockwise, in degrees, about the box centre.
        M::Method(L"Rotate",
                  [](ShapeObj& o, Call& c) {
                      double deg;
                      if (HRESULT hr = c.Args(deg); FAILED(hr)) return hr;
                      // The box is read before the transform, so the rotation pivots on the centre
                      // the shape has at the time of the call.
                      const Box b = o.doc->Bounds(o.id);
                      o.doc->Transform(o.id, Affine::Rotate(deg, b.CenterX(), b.CenterY()));
                      return S_OK;
                  }),
        // 1 mirrors left to right, 2 top to bottom, 3 both; about the box centre.
        M::Method(L"Flip",
                  [](ShapeObj& o, Call& c) {
                      // The axis must be 1, 2 or 3. Every other value is refused before the box is
                      // read.
                      int axis;
                      if (HRESULT hr = c.Args(axis); FAILED(hr)) return hr;
                      if (axis < 1 || axis > 3) return c.Fail(L"unknown flip axis");
                      const Box b = o.doc->Bounds(o.id);
                      // The axis is a bit set: bit 1 negates x and bit 2 negates y. Axis 3 gives
                      // Scale(-1, -1), which turns the shape half a turn about its centre.
                      o.doc->Transform(o.id, Affine::Scale((axis & 1) ? -1.0 : 1.0, (axis & 2) ? -1.0 : 1.0,
                                                           b.CenterX(), b.CenterY()));
                      return S_OK;
                  }),
        M::Method(L"CreateSelection",
                  [](ShapeObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // This passes the flag that AddToSelection does not use, and is named to
                      // start a new selection with this shape.
                      o.doc->Select(o.id, false);
                      return S_OK;
                  }),
        M::Method(L"AddToSelection",
                  [](ShapeObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // Passes the same flag that ShapeRange uses after clearing, so other
                      // selected shapes stay selected.
                      o.doc->Select(o.id, true);
                      return S_OK;
                  }),
        M::Method(L"RemoveFromSelection",
                  [](ShapeObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // Only this shape leaves the selection.
                      o.doc->Deselect(o.id);
                      return S_OK;
                  }),
        M::Method(L"Ungroup",
                  [](ShapeObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // Ungroup gives false for a shape that is not a group, and this becomes a
                      // script error.
                      if (!o.doc->Ungroup(o.id)) return c.Fail(L"the shape is not a group");
                      return S_OK;
                  }),
    };
    return members;
}

// ---- Effects -----------------------------------------------------------------

EffectsObj::EffectsObj(std::shared_ptr<Document> d, int shapeId) : DispObject(d->sessionPtr()), doc(std::move(d)), id(shapeId) {}

std::span<const Member<EffectsObj>> EffectsObj::Members() {
    using M = Member<EffectsObj>;
    static const M members[] = {
        M::Prop(L"Count", [](EffectsObj& o, Call& c) { return c.RetLong(o.doc->Shape(o.id)->effects); }),
    };
    return members;
}

// ---- Fill --------------------------------------------------------------------

FillObj::FillObj(std::shared_ptr<Document> d, int shapeId) : DispObject(d->sessionPtr()), doc(std::move(d)), id(shapeId) {}

namespace {

// Applies one edit to every id that Leaves returns for the shape, so a style set on a group
// reaches its members. Every fill, outline and bound colour setter in this file goes through here.
template <class F>
void EditLeaves(Document& doc, int id, F f) {
    for (int leaf : doc.Leaves(id)) f(*doc.Edit(leaf));
}

HRESULT PutFillColor(FillObj& o, Call& c) {
    ColorObj* col = nullptr;
    // The assigned value must be a colour object, and a failure returns before any shape is
    // edited.
    if (HRESULT hr = c.ValueObjectOf(col); FAILED(hr)) return hr;
    // The colour is read once before the loop. A colour object bound to this same shape reads the
    // live record, so reading it inside the loop could see values already changed.
    const ColorValue v = col->Get();
    EditLeaves(*o.doc, o.id, [&](ShapeRecord& r) {
        // Assigning a fill colour also turns the fill on by making it uniform.
        r.fill.type = kFillUniform;
        r.fill.color = v;
    });
    return S_OK;
}

HRESULT PutOutlineColor(OutlineObj& o, Call& c) {
    ColorObj* col = nullptr;
    if (HRESULT hr = c.ValueObjectOf(col); FAILED(hr)) return hr;
    const ColorValue v = col->Get();
    // Only the colour changes. The outline type stays, so a shape with no outline keeps none until
    // Width or Type turns it on.
    EditLeaves(*o.doc, o.id, [&](ShapeRecord& r) { r.outline.color = v; });
    return S_OK;
}

}  // namespace

std::span<const Member<FillObj>> FillObj::Members() {
    using M = Member<FillObj>;
    static const M members[] = {
        M::Prop(L"Type", [](FillObj& o, Call& c) { return c.RetLong(o.doc->Shape(o.id)->fill.type); }),
        M::Prop(
            L"UniformColor",
            [](FillObj& o, Call& c) { return c.RetObject(new ColorObj(o.doc, o.id, ColorObj::Binding::Fill)); },
            &PutFillColor, &PutFillColor),
        M::Method(L"ApplyNoFill",
                  [](FillObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // Only the type is cleared, and the stored colour stays. A later
                      // ApplyUniformFill sets both fields anyway.
                      EditLeaves(*o.doc, o.id, [](ShapeRecord& r) { r.fill.type = kFillNone; });
                      return S_OK;
                  }),
        M::Method(L"ApplyUniformFill",
                  [](FillObj& o, Call& c) {
                      ColorObj* col = nullptr;
                      // The colour must be passed as an argument. Unlike the UniformColor setter,
                      // this is a method call.
                      if (HRESULT hr = c.Args(col); FAILED(hr)) return hr;
                      // As in PutFillColor, the colour is read once before any leaf is edited.
                      const ColorValue v = col->Get();
                      EditLeaves(*o.doc, o.id, [&](ShapeRecord& r) {
                          r.fill.type = kFillUniform;
                          r.fill.color = v;
                      });
                      return S_OK;
                  }),
    };
    return members;
}

// ---- Outline -----------------------------------------------------------------

OutlineObj::OutlineObj(std::shared_ptr<Document> d, int shapeId) : DispObject(d->sessionPtr()), doc(std::move(d)), id(shapeId) {}

std::span<const Member<OutlineObj>> OutlineObj::Members() {
    using M = Member<OutlineObj>;
    static const M members[] = {
        M::Prop(
            L"Type", [](OutlineObj& o, Call& c) { return c.RetLong(o.doc->Shape(o.id)->outline.type); },
            [](OutlineObj& o, Call& c) {
                // Only the two outline constants are accepted. Any other number is refused before
                // a shape is edited.
                int t;
                if (HRESULT hr = c.ValueLong(t); FAILED(hr)) return hr;
                if (t != kOutlineNone && t != kOutlineSolid) return c.Fail(L"unknown outline type");
                EditLeaves(*o.doc, o.id, [&](ShapeRecord& r) { r.outline.type = t; });
                return S_OK;
            }),
        // A width above 0 gives an outline, 0 takes it away.
        M::Prop(
            L"Width",
            [](OutlineObj& o, Call& c) {
                const OutlineData& ol = o.doc->Shape(o.id)->outline;
                // A shape with no outline reports width 0, whatever width is stored.
                return RetLength(c, *o.doc, ol.type == kOutlineNone ? 0.0 : ol.width);
            },
            [](OutlineObj& o, Call& c) {
                double w;
                if (HRESULT hr = c.ValueFinite(w); FAILED(hr)) return hr;
                // Zero is allowed and means no outline. Only negative widths are refused.
                if (w < 0.0) return c.Fail(L"an outline width cannot be negative");
                const double mm = o.doc->FromUnit(w);
                EditLeaves(*o.doc, o.id, [&](ShapeRecord& r) {
                    r.outline.width = mm;
                    // The width also sets the type: any positive width turns the outline on, and 0
                    // turns it off.
                    r.outline.type = mm > 0.0 ? kOutlineSolid : kOutlineNone;
                });
                return S_OK;
            }),
        M::Prop(
            L"Color",
            [](OutlineObj& o, Call& c) { return c.RetObject(new ColorObj(o.doc, o.id, ColorObj::Binding::Outline)); },
            &PutOutlineColor, &PutOutlineColor),
        M::Method(L"SetNoOutline",
                  [](OutlineObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // The stored width is kept. Width then reads 0 because the type is none, and
                      // a later Type set to solid shows the old width again.
                      EditLeaves(*o.doc, o.id, [](ShapeRecord& r) { r.outline.type = kOutlineNone; });
                      return S_OK;
                  }),
    };
    return members;
}

// ---- Color -------------------------------------------------------------------

ColorObj::ColorObj(std::shared_ptr<Session> s, ColorValue v) : DispObject(std::move(s)), own(v) {}

// A bound colour keeps no value of its own. It reads and writes the fill or outline colour of the
// shape with that id.
ColorObj::ColorObj(std::shared_ptr<Document> d, int shapeId, Binding b)
    : DispObject(d->sessionPtr()), doc(std::move(d)), id(shapeId), binding(b) {}

// For bound colours every call reads the live record, so a colour object follows changes made
// through other objects.
ColorValue ColorObj::Get() const {
    switch (binding) {
    case Binding::Own: return own;
    case Binding::Fill: return doc->Shape(id)->fill.color;
    case Binding::Outline: return doc->Shape(id)->outline.color;
    }
    // Reached only for a binding value not handled above.
    return own;
}

// Writes go to every leaf through EditLeaves, while Get reads the record for the shape's own id.
void ColorObj::Set(const ColorValue& v) {
    switch (binding) {
    case Binding::Own: own = v; return;
    case Binding::Fill:
        EditLeaves(*doc, id, [&](ShapeRecord& r) {
            // A fill-bound colour also makes the fill uniform, as PutFillColor does.
            r.fill.color = v;
            r.fill.type = kFillUniform;
        });
        return;
    // An outline-bound colour changes only the colour, not the outline type.
    case Binding::Outline: EditLeaves(*doc, id, [&](ShapeRecord& r) { r.outline.color = v; }); return;
    }
}

namespace {

// Channel reads need an RGB colour; other models must be converted first.
HRESULT RgbChannel(ColorObj& o, Call& c, int ColorValue::*channel) {
    // Channels are reached through a member pointer, so red, green and blue share this code.
    const ColorValue v = o.Get();
    // A CMYK colour gives an error instead of a converted channel value.
    if (v.model != kColorModelRgb) return c.Fail(L"the colour is not an RGB colour");
    return c.RetLong(v.*channel);
}

// Converts the current colour to RGB, replaces one channel and writes the whole colour back. For a
// CMYK colour, setting red also changes its model to RGB.
HRESULT PutRgbChannel(ColorObj& o, Call& c, int ColorValue::*channel) {
    int x;
    if (HRESULT hr = c.ValueLong(x); FAILED(hr)) return hr;
    // The range is checked before the colour is read or written.
    if (x < 0 || x > 255) return c.Fail(L"a colour channel runs from 0 to 255");
    ColorValue v = o.Get().ToRgb();
    v.*channel = x;
    o.Set(v);
    return S_OK;
}

}  // namespace

std::span<const Member<ColorObj>> ColorObj::Members() {
    using M = Member<ColorObj>;
    static const M members[] = {
        M::Prop(L"Type", [](ColorObj& o, Call& c) { return c.RetLong(o.Get().model); }),
        M::Prop(
            L"RGBRed", [](ColorObj& o, Call& c) { return RgbChannel(o, c, &ColorValue::r); },
            [](ColorObj& o, Call& c) { return PutRgbChannel(o, c, &ColorValue::r); }),
        M::Prop(
            L"RGBGreen", [](ColorObj& o, Call& c) { return RgbChannel(o, c, &ColorValue::g); },
            [](ColorObj& o, Call& c) { return PutRgbChannel(o, c, &ColorValue::g); }),
        M::Prop(
            L"RGBBlue", [](ColorObj& o, Call& c) { return RgbChannel(o, c, &ColorValue::b); },
            [](ColorObj& o, Call& c) { return PutRgbChannel(o, c, &ColorValue::b); }),
        M::Prop(
            L"RGBValue",
            [](ColorObj& o, Call& c) {
                const ColorValue v = o.Get();
                if (v.model != kColorModelRgb) return c.Fail(L"the colour is not an RGB colour");
                // Available only while the colour is RGB, as with the single-channel getters.
                return c.RetLong(v.RgbValue());
            },
            [](ColorObj& o, Call& c) {
                int x;
                if (HRESULT hr = c.ValueLong(x); FAILED(hr)) return hr;
                // Only values from 0 to 0xFFFFFF are accepted, so there is nothing above the three
                // colour bytes.
                if (x < 0 || x > 0xFFFFFF) return c.Fail(L"not an RGB value");
                // Red is taken from the low byte, green from the next and blue from the third.
                // Example: 0x102030 gives red 0x30, green 0x20 and blue 0x10.
                o.Set(ColorValue::Rgb(x & 255, (x >> 8) & 255, (x >> 16) & 255));
                return S_OK;
            }),
        M::Method(L"RGBAssign",
                  [](ColorObj& o, Call& c) {
                      int r, g, b;
                      if (HRESULT hr = c.Args(r, g, b); FAILED(hr)) return hr;
                      // All three channels are checked before the colour is set, so a bad one
                      // leaves the colour unchanged.
                      if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
                          return c.Fail(L"a colour channel runs from 0 to 255");
                      o.Set(ColorValue::Rgb(r, g, b));
                      return S_OK;
                  }),
        M::Method(L"CMYKAssign",
                  [](ColorObj& o, Call& c) {
                      int cy, ma, ye, bk;
                      if (HRESULT hr = c.Args(cy, ma, ye, bk); FAILED(hr)) return hr;
                      // Each CMYK channel runs from 0 to 100, and one value out of range refuses
                      // the whole call.
                      for (int v : {cy, ma, ye, bk})
                          if (v < 0 || v > 100) return c.Fail(L"a CMYK channel runs from 0 to 100");
                      // Fields other than the model and the four channels keep their ColorValue
                      // defaults.
                      ColorValue v;
                      v.model = kColorModelCmyk;
                      v.c = cy, v.m = ma, v.y = ye, v.k = bk;
                      o.Set(v);
                      return S_OK;
                  }),
        M::Method(L"CopyAssign",
                  [](ColorObj& o, Call& c) {
                      ColorObj* other = nullptr;
                      if (HRESULT hr = c.Args(other); FAILED(hr)) return hr;
                      // The source colour is read in full before Set, so copying a colour onto
                      // itself leaves it unchanged.
                      o.Set(other->Get());
                      return S_OK;
                  }),
        M::Method(L"ConvertToRGB",
                  [](ColorObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      const ColorValue v = o.Get();
                      // Colours that are already RGB are left alone, so calling this twice changes
                      // nothing the second time.
                      if (v.model != kColorModelRgb) o.Set(v.ToRgb());
                      return S_OK;
                  }),
    };
    return members;
}

}  // namespace standin
