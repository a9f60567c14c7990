// The drawing-program stand-in: automation objects (IDispatch, late-bound
// by member name) over the in-memory drawing of model.h, so the host can be
// driven and checked without the real program.
//
//   auto app = std::make_shared<standin::Application>();
//   app->NewDocument(L"parts");                        // or LoadSvgFile(...)
//   IDispatch* disp = standin::NewApplicationObject(app);  // one reference, the caller's
//   ... hand disp to the host as the macro would ...
//   disp->Release();
//
// Everything runs on the thread that made the Application (its main window
// lives there).
#pragma once

#include "standin/dispatch.h"
#include "standin/model.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace standin {

class Application {
public:
    explicit Application(std::shared_ptr<Session> session = nullptr);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Session& session() const { return *session_; }
    const std::shared_ptr<Session>& sessionPtr() const { return session_; }

    std::vector<std::shared_ptr<Document>> documents;
    std::shared_ptr<Document> active;  // null while no document is open

    // A new document (one A4 page, "Layer 1") that becomes the active one.
    std::shared_ptr<Document> NewDocument(std::wstring name = L"Graphic1");
    void Activate(const std::shared_ptr<Document>& doc);
    // Closes the document; its objects refuse every member from then on.
    void Close(const Document* doc);
    Document* ActiveDocument() const { return active.get(); }

    bool optimization = false;
    bool eventsEnabled = true;
    int refreshCount = 0;        // Application.Refresh calls
    int windowRefreshCount = 0;  // ActiveWindow.Refresh calls

    std::vector<std::pair<std::wstring, std::wstring>> globalUserData;
    const std::wstring* UserData(std::wstring_view key) const;
    void SetUserData(std::wstring_view key, std::wstring value);

    // The main window, a real one, made on first use on the calling thread;
    // null once the program has quit.
    HWND Window();

    // The program ends: every document closes, the main window (and every
    // window it owns) is destroyed on the calling thread, and every object
    // refuses its members from then on. References the host still holds
    // stay valid to release, and releasing them later does nothing but free
    // memory, so it may happen while the host library unloads.
    void Quit();
    bool HasQuit() const { return quit_; }

private:
    std::shared_ptr<Session> session_;
    HWND window_ = nullptr;
    bool quit_ = false;
};

// The Application automation object; the caller owns its one reference.
IDispatch* NewApplicationObject(std::shared_ptr<Application> app);

// The automation object of one shape of doc; the caller owns its reference.
IDispatch* NewShapeObject(std::shared_ptr<Document> doc, int id);

// What a stand-in object stands for; null, 0 or "" for anything else.
Application* ApplicationOf(IDispatch* obj);
std::shared_ptr<Document> DocumentOf(IDispatch* obj);
int ShapeIdOf(IDispatch* obj);
const wchar_t* ClassNameOf(IDispatch* obj);

// The record description of curve elements (AddRef'ed for the caller), and
// its reference count, which tests compare with a baseline.
IRecordInfo* CurveRecordInfo();
ULONG CurveRecordInfoRefs();

}  // namespace standin
