// The in-memory drawing behind the stand-in's automation objects: pages,
// layers, shapes with curve geometry, styles, selection, command groups with
// undo, units, and the log of automation calls. Platform-free, so the model
// and the SVG reader build natively too.
//
// Lengths are kept in millimetres; the automation layer converts them to and
// from the document unit. y grows upwards, as in the drawing program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/framework/shape_types.h"

namespace standin {

// ---- curve geometry -------------------------------------------------------

// One segment, from the previous node to (x, y): a straight line, or a cubic
// with control points c1 (near the start) and c2 (near the end).
struct SegmentData {
    bool curve = false;
    double c1x = 0.0, c1y = 0.0, c2x = 0.0, c2y = 0.0;
    double x = 0.0, y = 0.0;
    bool operator==(const SegmentData&) const = default;
};

// A sub-path: a start node and its segments. A closed sub-path's last
// segment ends exactly on the start node, which then counts once.
struct SubPathData {
    double x = 0.0, y = 0.0;
    std::vector<SegmentData> segments;
    bool closed = false;
    bool operator==(const SubPathData&) const = default;

    int NodeCount() const;
    int SegmentStartNode(int segment) const;
    int SegmentEndNode(int segment) const;
    void Node(int index, double& nx, double& ny) const;  // index in 0..NodeCount()-1
    void SetNode(int index, double nx, double ny);
    // Sets the closed flag; closing adds a straight segment back to the
    // start when the last node lies elsewhere.
    void SetClosed(bool value);
};

struct CurveData {
    std::vector<SubPathData> subPaths;
    bool operator==(const CurveData&) const = default;
};

struct Box {
    double left = 0.0, bottom = 0.0, right = 0.0, top = 0.0;
    bool empty = true;
    double Width() const { return empty ? 0.0 : right - left; }
    double Height() const { return empty ? 0.0 : top - bottom; }
    double CenterX() const { return empty ? 0.0 : 0.5 * (left + right); }
    double CenterY() const { return empty ? 0.0 : 0.5 * (bottom + top); }
    void Add(double x, double y);
    void Add(const Box& other);
};

// x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;
    void Apply(double& x, double& y) const;
    static Affine Translate(double dx, double dy);
    static Affine Scale(double sx, double sy, double cx, double cy);
    // Counter-clockwise by degrees about (cx, cy); exact at multiples of 90.
    static Affine Rotate(double degrees, double cx, double cy);
    Affine Then(const Affine& next) const;  // this first, then next
};

// Tight box, Bezier extrema included.
Box BoundsOf(const CurveData& curve);
void TransformCurve(CurveData& curve, const Affine& m);
double SegmentLength(double x0, double y0, const SegmentData& s);
double SubPathLength(const SubPathData& sp);
bool IsFinite(const CurveData& curve);

// Counter-clockwise from the bottom-left corner (after its rounding, if any);
// ry < 0 takes rx.
CurveData RectangleCurve(double left, double bottom, double width, double height,
                         double rx = 0.0, double ry = -1.0);
// Four quarter arcs counter-clockwise from the rightmost point.
CurveData EllipseCurve(double cx, double cy, double rx, double ry);
inline constexpr double kArcKappa = 0.5522847498307936;

// ---- curve records ---------------------------------------------------------

// One element of a curve record array, 32 bytes, as the automation calls
// GetCurveInfo and PutCurveInfo hand them over.
struct CurveElement {
    double x = 0.0;
    double y = 0.0;
    std::int32_t type = 0;  // 0 sub-path start, 1 line point, 2 curve end node, 3 control point
    std::int32_t reserved = 0;
    std::int32_t flags = 0;  // on a start, bit 3 marks the sub-path closed
    std::int32_t padding = 0;
};
static_assert(sizeof(CurveElement) == 32, "curve records are 32 bytes");

inline constexpr std::int32_t kElementStart = 0;
inline constexpr std::int32_t kElementLine = 1;
inline constexpr std::int32_t kElementCurveEnd = 2;
inline constexpr std::int32_t kElementControl = 3;
inline constexpr std::int32_t kElementClosedFlag = 8;

// mmPerUnit is the size of one record unit in millimetres.
std::vector<CurveElement> CurveToElements(const CurveData& curve, double mmPerUnit);
// Strict: the first element starts a sub-path, a curve end node follows
// exactly two control points, coordinates are finite. On failure the output
// is untouched and why says what was wrong.
bool ElementsToCurve(const CurveElement* elements, std::size_t count, double mmPerUnit,
                     CurveData& out, std::wstring* why = nullptr);

// ---- units -----------------------------------------------------------------

// The stand-in's own unit codes; the host must find the millimetre by asking.
struct UnitInfo {
    int code;
    const wchar_t* name;
    double millimetres;  // one unit in millimetres
};
const std::vector<UnitInfo>& Units();
const UnitInfo* FindUnit(int code);
inline constexpr int kUnitMillimetre = 6;
inline constexpr int kUnitInch = 10;
inline constexpr int kUnitPoint = 1;

// ---- styles ----------------------------------------------------------------

inline constexpr int kColorModelCmyk = 2;
inline constexpr int kColorModelRgb = 5;

struct ColorValue {
    int model = kColorModelRgb;
    int r = 0, g = 0, b = 0;  // 0..255, RGB model
    int c = 0, m = 0, y = 0, k = 0;  // 0..100, CMYK model
    bool operator==(const ColorValue&) const = default;
    static ColorValue Rgb(int r, int g, int b);
    ColorValue ToRgb() const;
    int RgbValue() const;  // red + 256 green + 65536 blue, of the RGB form
};

inline constexpr int kFillNone = 0;
inline constexpr int kFillUniform = 1;
struct FillData {
    int type = kFillNone;
    ColorValue color;
    bool operator==(const FillData&) const = default;
};

inline constexpr int kOutlineNone = 0;
inline constexpr int kOutlineSolid = 1;
struct OutlineData {
    int type = kOutlineSolid;
    double width = 0.2;  // millimetres
    ColorValue color;
    bool operator==(const OutlineData&) const = default;
};

// ---- the drawing -----------------------------------------------------------

// The program's type codes. Only curves have a Curve of their own; the
// others (text too) get one by ConvertToCurves.
enum ShapeType : int {
    kNoShape = 0,
    kRectangleShape = qkfw::kShapeRectangle,
    kEllipseShape = qkfw::kShapeEllipse,
    kCurveShape = qkfw::kShapeCurve,
    kPolygonShape = qkfw::kShapePolygon,
    kTextShape = qkfw::kShapeText,
    kGroupShape = qkfw::kShapeGroup,
};

struct ShapeRecord {
    int id = 0;  // StaticID, never reused
    bool alive = false;
    ShapeType type = kCurveShape;
    std::wstring name;
    int layer = 0;   // layer id
    int parent = 0;  // group id, 0 on a layer's top level
    std::vector<int> children;  // group members, back to front
    CurveData geometry;         // every shape but a group
    FillData fill;
    OutlineData outline;
    int effects = 0;  // envelopes and the like; converting to curves bakes them in
    // The outline as the effects draw it; empty when they leave the outline
    // as it is. The Curve stays the one the effects start from.
    CurveData effectGeometry;
    bool operator==(const ShapeRecord&) const = default;

    bool HasEffectGeometry() const { return effects > 0 && !effectGeometry.subPaths.empty(); }
    // What the drawing shows: the effects' outline when they change it.
    const CurveData& Shown() const { return HasEffectGeometry() ? effectGeometry : geometry; }
};

struct LayerRecord {
    int id = 0;
    int page = 0;  // 1-based page index
    std::wstring name;
    bool editable = true;
    bool printable = true;
    bool visible = true;
    std::vector<int> shapes;  // top-level shapes, back to front
    bool operator==(const LayerRecord&) const = default;
};

struct PageRecord {
    double width = 210.0;  // millimetres; the page spans 0..width, 0..height
    double height = 297.0;
    std::vector<int> layers;  // bottom to top
    bool operator==(const PageRecord&) const = default;
};

// Everything an undo step restores. The document unit is a setting, not
// part of the drawing, so a unit switch around a command group survives undo.
struct Drawing {
    std::vector<PageRecord> pages;
    std::vector<LayerRecord> layers;  // by id - 1
    std::vector<ShapeRecord> shapes;  // by StaticID - 1; dead records stay
    int activePage = 1;
    int activeLayer = 0;
    std::vector<int> selection;  // in the order shapes were selected
    bool operator==(const Drawing&) const = default;
};

// ---- options, call log ----------------------------------------------------

enum class CallKind : unsigned char { Get, Put, PutRef, Method };

struct CallRecord {
    const wchar_t* object = L"";  // class name
    const wchar_t* member = L"";  // member name as the class spells it
    CallKind kind = CallKind::Get;
    long hr = 0;
    unsigned argCount = 0;      // including a put's value
    double numbers[4] = {};     // numeric arguments in the member's order (NaN for others)
    std::wstring text;          // the first text argument
    const wchar_t* objectArg = nullptr;  // class of the first object argument
};

class CallLog {
public:
    static constexpr std::size_t kCapacity = 1u << 22;

    bool enabled = true;
    bool withGets = true;  // property reads are most calls; benchmarks leave them out

    void Add(CallRecord&& r);
    void Clear();
    const std::vector<CallRecord>& Records() const { return records_; }
    std::size_t Dropped() const { return dropped_; }
    // "Document.Unit = 6", "Shape.Move(1, 2)", "Shape.LeftX", failures with " -> 0x80020009".
    std::vector<std::wstring> Lines() const;
    static std::wstring Line(const CallRecord& r);
    std::size_t Count(std::wstring_view member, CallKind kind) const;
    std::size_t Count(std::wstring_view member) const;

private:
    std::vector<CallRecord> records_;
    std::size_t dropped_ = 0;
};

enum class HandleForm { Long, LongLong, NotAWindow };
enum class CurveInfoForm { Direct, ByReference, TwoDimensions, WideElements, NotRecords };

struct Refusal {
    std::wstring member;  // case-insensitive
    std::wstring object;  // class name, empty for any
    unsigned flags;       // the invoke flags refused
    long hr;
    int allowed = 0;      // matching calls still let through before the refusals start
};

struct Options {
    // A property is not a method and back: flags 1 on a property or 2 on a
    // method fail as they do through a type library.
    bool strictFlags = true;
    HandleForm handleForm = HandleForm::Long;
    CurveInfoForm curveInfoForm = CurveInfoForm::Direct;
    bool numberObjects = true;  // StaticID reads 0 when false
    // Every read of a document gives a new automation object for it, as a
    // program may; otherwise one object per document while it is held.
    bool freshDocumentObjects = false;
    std::wstring uiLanguage = L"EN";
};

// Shared by the application and its documents.
struct Session {
    Options options;
    CallLog log;
    std::vector<Refusal> refusals;

    // Makes the member fail with hr for the given invoke flags, once
    // `allowed` more such calls have gone through.
    void Refuse(std::wstring_view member, unsigned flags = 0xF, long hr = 0x80020009L,
                std::wstring_view object = {}, int allowed = 0);
    // The refusal a call meets, or null; a call let through counts down the
    // refusal's allowance.
    const Refusal* RefusalFor(const wchar_t* object, const wchar_t* member, unsigned flags);
};

// ---- document ----------------------------------------------------------------

class Document {
public:
    explicit Document(std::shared_ptr<Session> session, std::wstring name = L"Graphic1");

    Session& session() const { return *session_; }
    const std::shared_ptr<Session>& sessionPtr() const { return session_; }

    std::wstring name;
    int unit = kUnitInch;

    // A closed document's objects refuse every member, as a deleted shape's do.
    bool Closed() const { return closed_; }
    void MarkClosed() { closed_ = true; }

    double MmPerUnit() const;
    double ToUnit(double mm) const { return mm / MmPerUnit(); }
    double FromUnit(double value) const { return value * MmPerUnit(); }

    const Drawing& drawing() const { return drawing_; }

    // Pages and layers. A new document has one A4 page with "Layer 1".
    int PageCount() const { return static_cast<int>(drawing_.pages.size()); }
    PageRecord* Page(int index);
    const PageRecord* Page(int index) const;
    int AddPage(double width, double height);
    void SetPageSize(int index, double width, double height);
    int AddLayer(int page, std::wstring layerName);
    LayerRecord* Layer(int id);
    const LayerRecord* Layer(int id) const;
    LayerRecord* EditLayer(int id);
    int FindLayer(int page, std::wstring_view layerName) const;
    int ActivePage() const { return drawing_.activePage; }
    int ActiveLayer() const { return drawing_.activeLayer; }
    void SetActivePage(int index);
    void SetActiveLayer(int id);

    // Shapes. Shape() reads, Edit() is for changes (counts the change).
    const ShapeRecord* Shape(int id) const;
    ShapeRecord* Edit(int id);
    int AddShape(int layer, ShapeRecord proto);  // in front of the layer's shapes
    int AddRectangle(int layer, double left, double bottom, double width, double height,
                     double cornerRadius = 0.0);
    int AddEllipse(int layer, double cx, double cy, double rx, double ry);
    int AddCurve(int layer, CurveData curve, ShapeType type = kCurveShape);

    Box Bounds(int id) const;
    bool Transform(int id, const Affine& m);
    int Duplicate(int id, double dx, double dy);  // just in front of the original
    bool Delete(int id);
    bool ConvertToCurves(int id);
    int Combine(const std::vector<int>& ids);
    int Group(const std::vector<int>& ids);
    bool Ungroup(int id);
    int ZOrder(int id) const;  // 1 is the front of its layer or group
    const std::vector<int>* Siblings(int id) const;
    std::vector<int> PageShapes(int page) const;  // top level, top layer first, front first
    std::vector<int> Leaves(int id) const;        // the shape, or a group's members' leaves
    std::vector<int> AllShapes() const;           // alive, in StaticID order
    int FindByName(std::wstring_view shapeName) const;  // 0 when none

    // Selection.
    void ClearSelection();
    void Select(int id, bool add);
    void Deselect(int id);
    bool IsSelected(int id) const;
    const std::vector<int>& Selection() const { return drawing_.selection; }

    // Command groups: each outermost group is one undo step.
    void BeginCommandGroup(std::wstring groupName);
    bool EndCommandGroup();
    int CommandGroupDepth() const { return depth_; }
    bool Undo();
    std::size_t UndoCount() const { return undo_.size(); }
    std::wstring LastUndoName() const;
    // Changes made while no command group was open.
    int ChangesOutsideGroups() const { return outside_; }
    void Touch();
    // After loading: nothing to undo, no changes counted.
    void MarkClean();

private:
    struct UndoStep {
        std::wstring name;
        Drawing before;
    };

    ShapeRecord* Mutable(int id);
    int NewId();
    std::vector<int>* MutableSiblings(const ShapeRecord& r);
    void Unlink(int id);
    void Kill(int id);
    void PruneEmptyGroup(int id);
    void SetLayerDeep(int id, int layer);
    int CopyTree(int id, int layer, int parent, double dx, double dy);
    std::vector<int> PaintRanks(int page) const;
    void DropNested(std::vector<int>& ids) const;

    std::shared_ptr<Session> session_;
    Drawing drawing_;
    std::vector<UndoStep> undo_;
    Drawing pending_;
    std::wstring pendingName_;
    int depth_ = 0;
    int outside_ = 0;
    int nextId_ = 1;
    bool closed_ = false;
};

bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b);

}  // namespace standin
