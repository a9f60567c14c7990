// The automation classes of the stand-in. Each one keeps a reference to the
// model item it stands for (document plus id or index) and looks it up on
// every call, so an object of a deleted shape fails and one restored by an
// undo works again, as the real program's objects do.
#pragma once

#include "standin/standin.h"

#include <utility>

namespace standin {

template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* adopt) : p_(adopt) {}
    static Ref Retain(T* p) {
        if (p) p->AddRef();
        return Ref(p);
    }
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~Ref() {
        if (p_) p_->Release();
    }
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

#define STANDIN_CLASS(T, NAME, DEFAULT)                          \
    static constexpr const wchar_t* kClassName = NAME;         \
    static constexpr const wchar_t* kDefaultMember = DEFAULT;  \
    static std::span<const Member<T>> Members();

class ApplicationObj final : public DispObject<ApplicationObj> {
public:
    STANDIN_CLASS(ApplicationObj, L"Application", nullptr)
    explicit ApplicationObj(std::shared_ptr<Application> a);
    std::shared_ptr<Application> app;

protected:
    bool Alive() const override { return !app->HasQuit(); }
};

class DocumentsObj final : public DispObject<DocumentsObj> {
public:
    STANDIN_CLASS(DocumentsObj, L"Documents", L"Item")
    explicit DocumentsObj(std::shared_ptr<Application> a);
    std::shared_ptr<Application> app;

protected:
    bool Alive() const override { return !app->HasQuit(); }
};

// One object per document: every way to the same document gives the same
// object while any reference to it is held; with the session's
// freshDocumentObjects, every read gives a new one, so a caller cannot
// tell documents apart by the objects' identity.
class DocumentObj final : public DispObject<DocumentObj> {
public:
    STANDIN_CLASS(DocumentObj, L"Document", nullptr)
    // The document's object with a reference for the caller.
    static DocumentObj* For(std::shared_ptr<Application> a, std::shared_ptr<Document> d);
    std::shared_ptr<Application> app;
    std::shared_ptr<Document> doc;

protected:
    bool Alive() const override { return !doc->Closed(); }

private:
    DocumentObj(std::shared_ptr<Application> a, std::shared_ptr<Document> d);
    ~DocumentObj() override;
};

class PagesObj final : public DispObject<PagesObj> {
public:
    STANDIN_CLASS(PagesObj, L"Pages", L"Item")
    explicit PagesObj(std::shared_ptr<Document> d);
    std::shared_ptr<Document> doc;

protected:
    bool Alive() const override { return !doc->Closed(); }
};

class PageObj final : public DispObject<PageObj> {
public:
    STANDIN_CLASS(PageObj, L"Page", nullptr)
    PageObj(std::shared_ptr<Document> d, int index);
    std::shared_ptr<Document> doc;
    int page;
    const PageRecord& rec() const { return *doc->Page(page); }

protected:
    bool Alive() const override { return !doc->Closed() && doc->Page(page) != nullptr; }
};

class LayersObj final : public DispObject<LayersObj> {
public:
    STANDIN_CLASS(LayersObj, L"Layers", L"Item")
    LayersObj(std::shared_ptr<Document> d, int page);
    std::shared_ptr<Document> doc;
    int page;

protected:
    bool Alive() const override { return !doc->Closed() && doc->Page(page) != nullptr; }
};

class LayerObj final : public DispObject<LayerObj> {
public:
    STANDIN_CLASS(LayerObj, L"Layer", nullptr)
    LayerObj(std::shared_ptr<Document> d, int id);
    std::shared_ptr<Document> doc;
    int layer;
    const LayerRecord& rec() const { return *doc->Layer(layer); }

protected:
    bool Alive() const override { return !doc->Closed() && doc->Layer(layer) != nullptr; }
};

// Shapes of a layer, a page, a group, or a fixed list (a range's Shapes).
class ShapesObj final : public DispObject<ShapesObj> {
public:
    STANDIN_CLASS(ShapesObj, L"Shapes", L"Item")
    enum class Source { Layer, Page, Group, List };
    ShapesObj(std::shared_ptr<Document> d, Source s, int id, std::vector<int> list = {});
    std::shared_ptr<Document> doc;
    Source source;
    int owner;  // layer id, page index or group id
    std::vector<int> list;
    int Count() const;
    int At(int index) const;  // 1-based; 0 when out of range

protected:
    bool Alive() const override { return !doc->Closed(); }
};

class ShapeRangeObj final : public DispObject<ShapeRangeObj> {
public:
    STANDIN_CLASS(ShapeRangeObj, L"ShapeRange", L"Item")
    ShapeRangeObj(std::shared_ptr<Document> d, std::vector<int> ids);
    std::shared_ptr<Document> doc;
    std::vector<int> ids;

protected:
    bool Alive() const override { return !doc->Closed(); }
};

class ShapeObj final : public DispObject<ShapeObj> {
public:
    STANDIN_CLASS(ShapeObj, L"Shape", nullptr)
    ShapeObj(std::shared_ptr<Document> d, int id);
    std::shared_ptr<Document> doc;
    int id;
    const ShapeRecord& rec() const { return *doc->Shape(id); }

protected:
    bool Alive() const override { return !doc->Closed() && doc->Shape(id) != nullptr; }
};

class EffectsObj final : public DispObject<EffectsObj> {
public:
    STANDIN_CLASS(EffectsObj, L"Effects", nullptr)
    EffectsObj(std::shared_ptr<Document> d, int id);
    std::shared_ptr<Document> doc;
    int id;

protected:
    bool Alive() const override { return !doc->Closed() && doc->Shape(id) != nullptr; }
};

class FillObj final : public DispObject<FillObj> {
public:
    STANDIN_CLASS(FillObj, L"Fill", nullptr)
    FillObj(std::shared_ptr<Document> d, int id);
    std::shared_ptr<Document> doc;
    int id;

protected:
    bool Alive() const override { return !doc->Closed() && doc->Shape(id) != nullptr; }
};

class OutlineObj final : public DispObject<OutlineObj> {
public:
    STANDIN_CLASS(OutlineObj, L"Outline", nullptr)
    OutlineObj(std::shared_ptr<Document> d, int id);
    std::shared_ptr<Document> doc;
    int id;

protected:
    bool Alive() const override { return !doc->Closed() && doc->Shape(id) != nullptr; }
};

// A colour value of its own, or the live colour of a shape's fill or outline:
// changing it changes the shape (applied to every member of a group).
class ColorObj final : public DispObject<ColorObj> {
public:
    STANDIN_CLASS(ColorObj, L"Color", nullptr)
    enum class Binding { Own, Fill, Outline };
    ColorObj(std::shared_ptr<Session> s, ColorValue v);
    ColorObj(std::shared_ptr<Document> d, int id, Binding b);
    ColorValue Get() const;
    void Set(const ColorValue& v);
    std::shared_ptr<Document> doc;
    int id = 0;
    Binding binding = Binding::Own;
    ColorValue own;

protected:
    bool Alive() const override {
        return binding == Binding::Own || (!doc->Closed() && doc->Shape(id) != nullptr);
    }
};

// A curve: a curve shape's geometry, or one of its own (Application.CreateCurve).
class CurveObj final : public DispObject<CurveObj> {
public:
    STANDIN_CLASS(CurveObj, L"Curve", nullptr)
    CurveObj(std::shared_ptr<Document> d, int shapeId);
    CurveObj(std::shared_ptr<Document> d, CurveData data);
    ~CurveObj() override;
    const CurveData* Data() const;  // null when the shape is gone
    CurveData* Edit();              // counts as a change of the drawing
    std::shared_ptr<Document> doc;
    int shape = 0;
    CurveData own;
    SAFEARRAY* lent = nullptr;  // the array last handed out by reference

protected:
    bool Alive() const override { return Data() != nullptr; }
};

class SubPathsObj final : public DispObject<SubPathsObj> {
public:
    STANDIN_CLASS(SubPathsObj, L"SubPaths", L"Item")
    explicit SubPathsObj(Ref<CurveObj> c);
    Ref<CurveObj> curve;
};

class SubPathObj final : public DispObject<SubPathObj> {
public:
    STANDIN_CLASS(SubPathObj, L"SubPath", nullptr)
    SubPathObj(Ref<CurveObj> c, int index);
    const SubPathData& rec() const { return curve->Data()->subPaths[static_cast<std::size_t>(sp)]; }
    SubPathData& edit() { return curve->Edit()->subPaths[static_cast<std::size_t>(sp)]; }
    Ref<CurveObj> curve;
    int sp;

protected:
    bool Alive() const override;
};

// Segments or nodes of one sub-path (sp >= 0) or of the whole curve (sp -1).
class SegmentsObj final : public DispObject<SegmentsObj> {
public:
    STANDIN_CLASS(SegmentsObj, L"Segments", L"Item")
    SegmentsObj(Ref<CurveObj> c, int sp);
    Ref<CurveObj> curve;
    int sp;
};

class SegmentObj final : public DispObject<SegmentObj> {
public:
    STANDIN_CLASS(SegmentObj, L"Segment", nullptr)
    SegmentObj(Ref<CurveObj> c, int sp, int seg);
    const SubPathData& path() const { return curve->Data()->subPaths[static_cast<std::size_t>(sp)]; }
    const SegmentData& rec() const { return path().segments[static_cast<std::size_t>(seg)]; }
    Ref<CurveObj> curve;
    int sp, seg;

protected:
    bool Alive() const override;
};

class NodesObj final : public DispObject<NodesObj> {
public:
    STANDIN_CLASS(NodesObj, L"Nodes", L"Item")
    NodesObj(Ref<CurveObj> c, int sp);
    Ref<CurveObj> curve;
    int sp;
};

class NodeObj final : public DispObject<NodeObj> {
public:
    STANDIN_CLASS(NodeObj, L"Node", nullptr)
    NodeObj(Ref<CurveObj> c, int sp, int node);
    const SubPathData& path() const { return curve->Data()->subPaths[static_cast<std::size_t>(sp)]; }
    Ref<CurveObj> curve;
    int sp, node;

protected:
    bool Alive() const override;
};

class WindowObj final : public DispObject<WindowObj> {
public:
    STANDIN_CLASS(WindowObj, L"Window", nullptr)
    WindowObj(std::shared_ptr<Application> a, bool main);
    std::shared_ptr<Application> app;
    bool main;  // AppWindow; otherwise the document window

protected:
    bool Alive() const override { return !app->HasQuit(); }
};

class GlobalUserDataObj final : public DispObject<GlobalUserDataObj> {
public:
    STANDIN_CLASS(GlobalUserDataObj, L"DataItems", L"Item")
    explicit GlobalUserDataObj(std::shared_ptr<Application> a);
    std::shared_ptr<Application> app;

protected:
    bool Alive() const override { return !app->HasQuit(); }
};

#undef STANDIN_CLASS

// Makes the automation object of a shape (owned by the caller).
inline ShapeObj* NewShape(const std::shared_ptr<Document>& d, int id) { return new ShapeObj(d, id); }

// GetCurveInfo's answer for a curve, in the form the session asks for.
HRESULT CurveInfoVariant(CurveObj& curve, VARIANT& out);
// PutCurveInfo's argument: the elements of an accepted record array.
HRESULT ElementsFromVariant(const VARIANT& v, int count, std::vector<CurveElement>& out);

}  // namespace standin
