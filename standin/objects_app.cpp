// Application, its documents, windows and user data.
#include "standin/objects.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace standin {

// ---- the application model ------------------------------------------------

Application::Application(std::shared_ptr<Session> session)
    : session_(session ? std::move(session) : std::make_shared<Session>()) {}

// Destroys the main window only while the handle is set and still names a live window, so a window
// already destroyed by Quit or by the system is not destroyed a second time.
Application::~Application() {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

// Creates a document that shares the application's session, appends it to the open list and makes
// it the active one. The list order is the order that Documents.Item and Document.Index report.
std::shared_ptr<Document> Application::NewDocument(std::wstring name) {
    auto doc = std::make_shared<Document>(session_, std::move(name));
    documents.push_back(doc);
    active = doc;
    return doc;
}

// Only a document already in the open list can become active; a closed document, or one never
// opened, leaves the active document unchanged.
void Application::Activate(const std::shared_ptr<Document>& doc) {
    if (std::find(documents.begin(), documents.end(), doc) != documents.end()) active = doc;
}

// Finds the document by raw pointer, so a caller holding only a Document* can close it; a pointer
// not in the list returns with no effect.
void Application::Close(const Document* doc) {
    auto it = std::find_if(documents.begin(), documents.end(),
                           [&](const std::shared_ptr<Document>& d) { return d.get() == doc; });
    if (it == documents.end()) return;
    (*it)->MarkClosed();
    documents.erase(it);
    // When the closed document was the active one, the last open document becomes active. For
    // example, closing the active B of [A, B, C] makes C active; an empty list leaves no active
    // document.
    if (active.get() == doc) active = documents.empty() ? nullptr : documents.back();
}

// Closes documents from the back, so each Close erases the last element. quit_ is set only after
// every document is closed.
void Application::Quit() {
    while (!documents.empty()) Close(documents.back().get());
    // Once this is set, Window() returns null and never creates the main window again.
    quit_ = true;
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    // Clearing the handle keeps the destructor from acting on a window that Quit has already
    // destroyed.
    window_ = nullptr;
}

// Searches the key and value pairs in insertion order, comparing keys exactly. A missing key gives
// null, which lets callers tell an absent key from a key that holds an empty string.
const std::wstring* Application::UserData(std::wstring_view key) const {
    for (const auto& [k, v] : globalUserData)
        if (k == key) return &v;
    return nullptr;
}

// An existing key has its value overwritten in place and keeps its position; only a new key is
// appended, so each key occurs at most once.
void Application::SetUserData(std::wstring_view key, std::wstring value) {
    for (auto& [k, v] : globalUserData)
        if (k == key) {
            v = std::move(value);
            return;
        }
    globalUserData.emplace_back(std::wstring(key), std::move(value));
}

// Returns the main window, creating it on demand. After Quit it returns null on every call.
HWND Application::Window() {
    if (quit_) return nullptr;
    // Reuses the handle while it still names a window; if the window was destroyed elsewhere, a
    // new one is created below.
    if (window_ && IsWindow(window_)) return window_;
    static const wchar_t* kClass = L"QKStandinMainWindow";
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    // The class is registered once per process; later calls find it and skip registration. wc is
    // reset first because the failed lookup may have written into it.
    if (!GetClassInfoExW(inst, kClass, &wc)) {
        wc = {};
        wc.cbSize = sizeof wc;
        // Default message handling is enough, since the window only has to exist as an owner and a
        // handle.
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = inst;
        wc.lpszClassName = kClass;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        RegisterClassExW(&wc);
    }
    // Hidden: tool windows only need an owner that exists.
    window_ = CreateWindowExW(0, kClass, L"Drawing stand-in", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 1024, 768, nullptr, nullptr, inst, nullptr);
    // This is null if creation failed; window_ then stays null, so the next call tries again.
    return window_;
}

// Creates the main window before handing out the first application object. A null application
// gives null, and no object is created.
IDispatch* NewApplicationObject(std::shared_ptr<Application> app) {
    if (!app) return nullptr;
    app->Window();
    return new ApplicationObj(std::move(app));
}

IDispatch* NewShapeObject(std::shared_ptr<Document> doc, int id) {
    if (!doc) return nullptr;
    return NewShape(doc, id);
}

// Recognises an application object by comparing the address of its class descriptor with
// ApplicationObj's. Any other class, or an object that StandinObject does not resolve, gives null.
Application* ApplicationOf(IDispatch* obj) {
    DispBase* b = StandinObject(obj);
    if (b && &b->Class() == &ApplicationObj::Info()) return static_cast<ApplicationObj*>(b)->app.get();
    return nullptr;
}

// Each class that carries a document is matched by descriptor address and its doc member is
// returned. Application, window and any other objects give null.
std::shared_ptr<Document> DocumentOf(IDispatch* obj) {
    DispBase* b = StandinObject(obj);
    if (!b) return nullptr;
    const ClassInfo* c = &b->Class();
    if (c == &DocumentObj::Info()) return static_cast<DocumentObj*>(b)->doc;
    if (c == &ShapeObj::Info()) return static_cast<ShapeObj*>(b)->doc;
    if (c == &PageObj::Info()) return static_cast<PageObj*>(b)->doc;
    if (c == &LayerObj::Info()) return static_cast<LayerObj*>(b)->doc;
    if (c == &ShapeRangeObj::Info()) return static_cast<ShapeRangeObj*>(b)->doc;
    if (c == &CurveObj::Info()) return static_cast<CurveObj*>(b)->doc;
    return nullptr;
}

// Only shape objects carry an id; every other object, and an unresolved one, gives 0.
int ShapeIdOf(IDispatch* obj) {
    DispBase* b = StandinObject(obj);
    if (b && &b->Class() == &ShapeObj::Info()) return static_cast<ShapeObj*>(b)->id;
    return 0;
}

// An object that StandinObject does not resolve gives an empty string, never a null pointer.
const wchar_t* ClassNameOf(IDispatch* obj) {
    DispBase* b = StandinObject(obj);
    return b ? b->Class().name : L"";
}

// ---- Application -------------------------------------------------------------

ApplicationObj::ApplicationObj(std::shared_ptr<Application> a)
    : DispObject(a->sessionPtr()), app(std::move(a)) {}

namespace {

// This is the shared failure for the properties that need an open document. ActiveDocument and
// ActiveWindow instead return Nothing when no document is open.
HRESULT NoDocument(Call& c) { return c.Fail(L"no document is open"); }

}  // namespace

// Builds the member table once, on first use. Each entry pairs a name with a getter and, for
// writable properties, a setter. Every lambda reads the application through the object's shared
// pointer, so the results follow the application's current state.
std::span<const Member<ApplicationObj>> ApplicationObj::Members() {
    using M = Member<ApplicationObj>;
    static const M members[] = {
        M::Prop(L"ActiveDocument",
                [](ApplicationObj& o, Call& c) {
                    // With no open document this returns Nothing rather than an error, unlike
                    // ActiveSelectionRange, ActivePage and ActiveLayer.
                    if (!o.app->active) return c.RetNothing();
                    // DocumentObj::For can hand back the existing object for the same document, so
                    // repeated reads may return the same automation object.
                    return c.RetObject(DocumentObj::For(o.app, o.app->active));
                }),
        M::Prop(L"Documents", [](ApplicationObj& o, Call& c) { return c.RetObject(new DocumentsObj(o.app)); }),
        M::Prop(L"ActiveSelectionRange",
                [](ApplicationObj& o, Call& c) {
                    if (!o.app->active) return NoDocument(c);
                    // The range is built from the active document's selection as it stands at this
                    // call.
                    return c.RetObject(new ShapeRangeObj(o.app->active, o.app->active->Selection()));
                }),
        M::Prop(L"ActivePage",
                [](ApplicationObj& o, Call& c) {
                    if (!o.app->active) return NoDocument(c);
                    return c.RetObject(new PageObj(o.app->active, o.app->active->ActivePage()));
                }),
        M::Prop(L"ActiveLayer",
                [](ApplicationObj& o, Call& c) {
                    if (!o.app->active) return NoDocument(c);
                    return c.RetObject(new LayerObj(o.app->active, o.app->active->ActiveLayer()));
                }),
        M::Prop(L"ActiveWindow",
                [](ApplicationObj& o, Call& c) {
                    if (!o.app->active) return c.RetNothing();
                    // false marks the document window and true (AppWindow) the main window. Both
                    // report their handle through the same Application::Window().
                    return c.RetObject(new WindowObj(o.app, false));
                }),
        M::Prop(L"AppWindow", [](ApplicationObj& o, Call& c) { return c.RetObject(new WindowObj(o.app, true)); }),
        M::Method(L"ConvertUnits",
                  [](ApplicationObj&, Call& c) {
                      double v;
                      int from, to;
                      if (HRESULT hr = c.Args(v, from, to); FAILED(hr)) return hr;
                      const UnitInfo* f = FindUnit(from);
                      const UnitInfo* t = FindUnit(to);
                      if (!f || !t) return c.Fail(L"unknown unit code");
                      // Converts through millimetres. For example, 2 in a unit of 25.4 mm
                      // converted to a unit of 1 mm gives 2 × 25.4 / 1 = 50.8. An unknown code on
                      // either side fails before any arithmetic.
                      return c.Ret(v * f->millimetres / t->millimetres);
                  }),
        M::Method(L"CreateRGBColor",
                  [](ApplicationObj& o, Call& c) {
                      int r, g, b;
                      if (HRESULT hr = c.Args(r, g, b); FAILED(hr)) return hr;
                      // The three values go to ColorValue::Rgb as passed; unlike CreateCMYKColor,
                      // nothing here clamps them.
                      return c.RetObject(new ColorObj(o.app->sessionPtr(), ColorValue::Rgb(r, g, b)));
                  }),
        M::Method(L"CreateCMYKColor",
                  [](ApplicationObj& o, Call& c) {
                      int v[4];
                      if (HRESULT hr = c.Args(v[0], v[1], v[2], v[3]); FAILED(hr)) return hr;
                      ColorValue col;
                      col.model = kColorModelCmyk;
                      // Each CMYK component is clamped to 0..100, so 120 becomes 100 and -5
                      // becomes 0.
                      col.c = std::clamp(v[0], 0, 100);
                      col.m = std::clamp(v[1], 0, 100);
                      col.y = std::clamp(v[2], 0, 100);
                      col.k = std::clamp(v[3], 0, 100);
                      return c.RetObject(new ColorObj(o.app->sessionPtr(), col));
                  }),
        M::Method(L"CreateCurve",
                  [](ApplicationObj&, Call& c) {
                      DocumentObj* d = nullptr;
                      if (HRESULT hr = c.Args(d); FAILED(hr)) return hr;
                      // The new curve owns empty curve data and is tied to no shape. The given
                      // document supplies only its session and its unit scale.
                      return c.RetObject(new CurveObj(d->doc, CurveData()));
                  }),
        M::Method(L"CreateDocument",
                  [](ApplicationObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // The default name counts the documents open now, so with two open the new
                      // one is named Graphic3. After documents are closed, this count can repeat
                      // an earlier name.
                      auto doc = o.app->NewDocument(L"Graphic" + std::to_wstring(o.app->documents.size() + 1));
                      return c.RetObject(DocumentObj::For(o.app, doc));
                  }),
        M::Prop(
            L"Optimization", [](ApplicationObj& o, Call& c) { return c.RetBool(o.app->optimization); },
            [](ApplicationObj& o, Call& c) { return c.ValueBool(o.app->optimization); }),
        M::Prop(
            L"EventsEnabled", [](ApplicationObj& o, Call& c) { return c.RetBool(o.app->eventsEnabled); },
            [](ApplicationObj& o, Call& c) { return c.ValueBool(o.app->eventsEnabled); }),
        M::Prop(L"UILanguageCode", [](ApplicationObj& o, Call& c) { return c.RetText(o.session().options.uiLanguage); }),
        M::Prop(L"GlobalUserData", [](ApplicationObj& o, Call& c) { return c.RetObject(new GlobalUserDataObj(o.app)); }),
        M::Method(L"Refresh",
                  [](ApplicationObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // Only counts the calls; nothing is redrawn here.
                      ++o.app->refreshCount;
                      return S_OK;
                  }),
    };
    return members;
}

// ---- Documents ---------------------------------------------------------------

DocumentsObj::DocumentsObj(std::shared_ptr<Application> a) : DispObject(a->sessionPtr()), app(std::move(a)) {}

// Count and Item read the application's document list at each call, so they reflect documents
// opened or closed since the collection was obtained.
std::span<const Member<DocumentsObj>> DocumentsObj::Members() {
    using M = Member<DocumentsObj>;
    static const M members[] = {
        M::Prop(L"Count", [](DocumentsObj& o, Call& c) { return c.RetLong(static_cast<int>(o.app->documents.size())); }),
        M::Prop(L"Item",
                [](DocumentsObj& o, Call& c) {
                    int i;
                    if (HRESULT hr = c.Args(i); FAILED(hr)) return hr;
                    // Item is 1-based: with three documents open, 1 to 3 are valid, and 0 or 4
                    // give DISP_E_BADINDEX.
                    if (i < 1 || i > static_cast<int>(o.app->documents.size())) return DISP_E_BADINDEX;
                    return c.RetObject(DocumentObj::For(o.app, o.app->documents[static_cast<std::size_t>(i - 1)]));
                }),
    };
    return members;
}

// ---- Document ----------------------------------------------------------------

namespace {

// The live document objects by document. Never freed: the host may release
// its last one while the process ends, after this file's statics are gone.
std::unordered_map<const Document*, DocumentObj*>& LiveDocumentObjects() {
    // Allocated with new and never deleted. The map holds non-owning pointers, which DocumentObj's
    // destructor removes.
    static auto* live = new std::unordered_map<const Document*, DocumentObj*>();
    return *live;
}

}  // namespace

// Normally keeps one automation object per document and adds a reference when one is already live.
// With the freshDocumentObjects option, each call makes a new object that is never put in the map.
DocumentObj* DocumentObj::For(std::shared_ptr<Application> a, std::shared_ptr<Document> d) {
    if (d->session().options.freshDocumentObjects) return new DocumentObj(std::move(a), std::move(d));
    auto& live = LiveDocumentObjects();
    if (const auto it = live.find(d.get()); it != live.end()) {
        // The caller gets its own reference, which balances the Release it will make later.
        it->second->AddRef();
        return it->second;
    }
    DocumentObj* obj = new DocumentObj(std::move(a), std::move(d));
    // The key comes from obj->doc because d has already been moved into the new object.
    live.emplace(obj->doc.get(), obj);
    return obj;
}

DocumentObj::DocumentObj(std::shared_ptr<Application> a, std::shared_ptr<Document> d)
    : DispObject(d->sessionPtr()), app(std::move(a)), doc(std::move(d)) {}

DocumentObj::~DocumentObj() {
    auto& live = LiveDocumentObjects();
    // Erases the entry only when it points to this object. An object made under
    // freshDocumentObjects is never in the map, so it cannot remove the registered object for the
    // same document.
    if (const auto it = live.find(doc.get()); it != live.end() && it->second == this) live.erase(it);
}

std::span<const Member<DocumentObj>> DocumentObj::Members() {
    using M = Member<DocumentObj>;
    static const M members[] = {
        M::Prop(L"Name", [](DocumentObj& o, Call& c) { return c.RetText(o.doc->name); }),
        // The place among the open documents, from 1 in opening order.
        M::Prop(L"Index",
                [](DocumentObj& o, Call& c) {
                    // The position is looked up at each call. For example, the second of three
                    // open documents reports 2, and an earlier document closing changes it to 1.
                    const auto& open = o.app->documents;
                    const auto it = std::find(open.begin(), open.end(), o.doc);
                    // A document closed since this object was obtained is no longer in the list,
                    // so it fails instead of reporting a position.
                    if (it == open.end()) return c.Fail(L"the document is not open");
                    return c.RetLong(static_cast<int>(it - open.begin()) + 1);
                }),
        M::Prop(L"ActivePage", [](DocumentObj& o, Call& c) { return c.RetObject(new PageObj(o.doc, o.doc->ActivePage())); }),
        M::Prop(L"ActiveLayer",
                [](DocumentObj& o, Call& c) {
                    // When the active layer number does not resolve to a layer, this returns
                    // Nothing rather than a layer object for a missing layer.
                    if (!o.doc->Layer(o.doc->ActiveLayer())) return c.RetNothing();
                    return c.RetObject(new LayerObj(o.doc, o.doc->ActiveLayer()));
                }),
        M::Prop(L"Pages", [](DocumentObj& o, Call& c) { return c.RetObject(new PagesObj(o.doc)); }),
        M::Prop(
            L"Unit", [](DocumentObj& o, Call& c) { return c.RetLong(o.doc->unit); },
            [](DocumentObj& o, Call& c) {
                int u;
                if (HRESULT hr = c.ValueLong(u); FAILED(hr)) return hr;
                // The code is checked before it is stored, so an unknown unit leaves the
                // document's unit unchanged.
                if (!FindUnit(u)) return c.Fail(L"unknown unit code");
                o.doc->unit = u;
                return S_OK;
            }),
        M::Method(L"BeginCommandGroup",
                  [](DocumentObj& o, Call& c) {
                      std::wstring name;
                      // With no required arguments, the group name may be left out and then stays
                      // empty.
                      if (HRESULT hr = c.ArgsFrom(0, name); FAILED(hr)) return hr;
                      o.doc->BeginCommandGroup(std::move(name));
                      return S_OK;
                  }),
        M::Method(L"EndCommandGroup",
                  [](DocumentObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // A false return from the document means no group was open; this is reported
                      // as a failure rather than ignored.
                      if (!o.doc->EndCommandGroup()) return c.Fail(L"no command group is open");
                      return S_OK;
                  }),
        M::Method(L"Undo",
                  [](DocumentObj& o, Call& c) {
                      // Undoes one step unless a count is passed. It steps one level at a time and
                      // fails at the first level with nothing left, leaving the earlier steps
                      // undone. A count of 0 or less does nothing and succeeds.
                      int levels = 1;
                      if (HRESULT hr = c.ArgsFrom(0, levels); FAILED(hr)) return hr;
                      for (int i = 0; i < levels; ++i)
                          if (!o.doc->Undo()) return c.Fail(L"nothing to undo");
                      return S_OK;
                  }),
        M::Method(L"ClearSelection",
                  [](DocumentObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      o.doc->ClearSelection();
                      return S_OK;
                  }),
        M::Prop(L"SelectionRange", [](DocumentObj& o, Call& c) { return c.RetObject(new ShapeRangeObj(o.doc, o.doc->Selection())); }),
        M::Method(L"Activate",
                  [](DocumentObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // Goes through Application::Activate, so a document that has been closed is
                      // silently not made active.
                      o.app->Activate(o.doc);
                      return S_OK;
                  }),
    };
    return members;
}

// ---- Pages -------------------------------------------------------------------

PagesObj::PagesObj(std::shared_ptr<Document> d) : DispObject(d->sessionPtr()), doc(std::move(d)) {}

std::span<const Member<PagesObj>> PagesObj::Members() {
    using M = Member<PagesObj>;
    static const M members[] = {
        M::Prop(L"Count", [](PagesObj& o, Call& c) { return c.RetLong(o.doc->PageCount()); }),
        M::Prop(L"Item",
                [](PagesObj& o, Call& c) {
                    int i;
                    if (HRESULT hr = c.Args(i); FAILED(hr)) return hr;
                    // Document::Page decides which numbers are valid. The page object keeps the
                    // number, not the page itself.
                    if (!o.doc->Page(i)) return DISP_E_BADINDEX;
                    return c.RetObject(new PageObj(o.doc, i));
                }),
    };
    return members;
}

// ---- windows -----------------------------------------------------------------

WindowObj::WindowObj(std::shared_ptr<Application> a, bool isMain)
    : DispObject(a->sessionPtr()), app(std::move(a)), main(isMain) {}

std::span<const Member<WindowObj>> WindowObj::Members() {
    using M = Member<WindowObj>;
    static const M members[] = {
        M::Prop(L"Handle",
                [](WindowObj& o, Call& c) {
                    // Whichever window object this is, the handle comes from the application's
                    // main window, created here if needed; after Quit it is null.
                    const HWND h = o.app->Window();
                    VARIANT v;
                    VariantInit(&v);
                    // The session option chooses the form of the answer: a VT_I4 narrowed from
                    // pointer width, a VT_I8, or a fixed VT_I4 value that is not this window's
                    // handle.
                    switch (o.session().options.handleForm) {
                    case HandleForm::Long:
                        V_VT(&v) = VT_I4;
                        // On a 64-bit process, only the low 32 bits of the handle survive this
                        // conversion.
                        V_I4(&v) = static_cast<LONG>(reinterpret_cast<LONG_PTR>(h));
                        break;
                    case HandleForm::LongLong:
                        V_VT(&v) = VT_I8;
                        V_I8(&v) = static_cast<LONGLONG>(reinterpret_cast<LONG_PTR>(h));
                        break;
                    case HandleForm::NotAWindow:
                        V_VT(&v) = VT_I4;
                        V_I4(&v) = 0x00DEAD00;
                        break;
                    }
                    // If handleForm matches none of the cases, v stays VT_EMPTY from VariantInit.
                    return c.RetVariant(v);
                }),
        M::Method(L"Refresh",
                  [](WindowObj& o, Call& c) {
                      if (HRESULT hr = c.Args(); FAILED(hr)) return hr;
                      // Only counts the calls on the application; no window is touched.
                      ++o.app->windowRefreshCount;
                      return S_OK;
                  }),
    };
    return members;
}

// ---- GlobalUserData ----------------------------------------------------------

GlobalUserDataObj::GlobalUserDataObj(std::shared_ptr<Application> a)
    : DispObject(a->sessionPtr()), app(std::move(a)) {}

// Item is a read and write property indexed by key, backed by the application's ordered key and
// value list. Exists reports presence without reading the value.
std::span<const Member<GlobalUserDataObj>> GlobalUserDataObj::Members() {
    using M = Member<GlobalUserDataObj>;
    // Item(key, flags): flags are accepted and not used.
    static const M members[] = {
        M::Prop(
            L"Item",
            [](GlobalUserDataObj& o, Call& c) {
                std::wstring key;
                int flags = 0;
                // The key is required and flags is optional, defaulting to 0.
                if (HRESULT hr = c.ArgsFrom(1, key, flags); FAILED(hr)) return hr;
                const std::wstring* v = o.app->UserData(key);
                // A missing key reads as an empty string; only Exists tells it apart from a key
                // holding an empty string.
                return c.RetText(v ? *v : std::wstring());
            },
            [](GlobalUserDataObj& o, Call& c) {
                std::wstring key, value;
                int flags = 0;
                if (HRESULT hr = c.ArgsFrom(1, key, flags); FAILED(hr)) return hr;
                // The index arguments are read before the assigned value. A failure in either
                // returns that error before anything is stored.
                if (HRESULT hr = c.ValueText(value); FAILED(hr)) return hr;
                o.app->SetUserData(key, std::move(value));
                return S_OK;
            }),
        M::Method(L"Exists",
                  [](GlobalUserDataObj& o, Call& c) {
                      std::wstring key;
                      if (HRESULT hr = c.Args(key); FAILED(hr)) return hr;
                      // Presence is decided by UserData returning a pointer, so a key stored with
                      // an empty value still counts as existing.
                      return c.RetBool(o.app->UserData(key) != nullptr);
                  }),
    };
    return members;
}

}  // namespace standin
