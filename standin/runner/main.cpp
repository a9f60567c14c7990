// qk_macro: plays the part of the VBA macro. It builds the stand-in
// Application on a drawing, loads QKNestHost.dll by file name, resolves its
// exports with GetProcAddress, calls them with arguments from the command
// line (the Application travelling as the IDispatch*, as ObjPtr(Application)
// does), prints every result and text, and saves the drawing.
//
// The options run in the order given; see Usage().
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/framework/shape_types.h"
#include "standin/standin.h"
#include "standin/svg.h"
#include "standin/ui_driver/ui_driver.h"
#include "tools/image.h"

namespace {

using standin::Application;
using standin::Document;

// Converts through standin::ToUtf8 and writes the raw bytes, which read correctly because wmain
// sets the console output code page to UTF-8; the flush after every piece keeps printed text in
// order and on screen even if an export ends the process or shows a window before returning.
void Print(const std::wstring& text) {
    const std::string utf8 = standin::ToUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

void PrintLine(const std::wstring& text) { Print(text + L"\n"); }

// std::to_chars with no format gives the shortest text that reads back as the same double, e.g.
// 2.5 gives "2.5" and 0.1 gives "0.1"; 40 characters hold any such form, so the result pointer is
// always inside the buffer.
std::wstring Num(double v) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return standin::FromUtf8(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// Printed when the runner gets no arguments, for --help, -h or /?, and after every usage error.
const wchar_t* kUsage =
    L"qk_macro - drives QKNestHost.dll as the drawing program's macro does, on a stand-in drawing.\n"
    L"\n"
    L"Options run in the order given:\n"
    L"  --dll PATH            host library (default: QKNestHost.dll beside qk_macro.exe)\n"
    L"  --svg FILE            open a drawing as a new document\n"
    L"  --new                 open an empty A4 document\n"
    L"  --close               close the active document\n"
    L"  --activate N|NAME     make another open document the active one (N from 1, in opening order)\n"
    L"  --unit mm|inch|CODE   set the active document's unit\n"
    L"  --layer NAME          make a layer of the active page the active layer\n"
    L"  --select WHAT         select on the active page: all, none, name=TEXT, id=N[,N...], type=N\n"
    L"  --delete WHAT         delete shapes of the active page (WHAT as for --select)\n"
    L"  --move \"WHAT DX DY\"   move shapes by DX, DY in the document's unit\n"
    L"  --language CODE       the program's user-interface language (UILanguageCode), e.g. DE\n"
    L"  --refuse [CLASS.]MEMBER[:get|put|putref|method][@N]\n"
    L"                        make a member fail from now on (of every class without CLASS),\n"
    L"                        or once N more calls of it have gone through\n"
    L"  --refuse off          let every member answer again\n"
    L"  --handle long|longlong|invalid\n"
    L"                        how AppWindow.Handle answers: a 32-bit or 64-bit number, or no window\n"
    L"  --numbering on|off    whether shapes have StaticIDs (off: they read 0)\n"
    L"  --objects kept|fresh  one automation object per document (kept), or a new one at every read\n"
    L"  --ui \"STEPS\"          drive the windows the next --call opens (see below)\n"
    L"  --call \"NAME ARGS\"    call an export; NAME:d for a double result, NAME:v for none\n"
    L"  --text NAME           call NAME(buffer, 4096) and print the text\n"
    L"  --messages            print every report and last-message text the library has\n"
    L"  --hotkey ID           press a developer hot key (WM_HOTKEY to the library's hot-key window)\n"
    L"                        and run what it does; --ui drives its windows as for --call\n"
    L"  --queue-hotkey ID     the same key left in the queue, for the next call's message pumping\n"
    L"  --undo                undo the last command group\n"
    L"  --state               print the unit, Optimization, EventsEnabled, open command groups and last undo step\n"
    L"  --list                list the shapes of the active page\n"
    L"  --log                 print the automation calls made since the last --log\n"
    L"  --wait MS             keep windows alive for MS milliseconds\n"
    L"  --save FILE           save the active page as SVG\n"
    L"  --png FILE            draw the active page's shapes as a PNG picture\n"
    L"\n"
    L"Arguments of --call, separated by blanks (quote with \"...\" inside the string):\n"
    L"  i:INT  d:NUMBER  s:TEXT  app (the Application)  null\n"
    L"  buf:N  a text buffer of N characters, printed after the call\n"
    L"  out:i  out:d  a pointer to an int or a double, printed after the call\n"
    L"  ai:1,2,3  ad:1.5,2  a pointer to an array of ints or doubles\n"
    L"\n"
    L"Steps of --ui, separated by ';' (strings in '...'; ~'...' matches a part), run while the\n"
    L"call's windows run their own message loops; each is printed with what it saw:\n"
    L"  wait class=NAME|title=TEXT [timeout=MS]  gone [timeout=MS]  close  sleep MS  command ID\n"
    L"  click ID  text ID 'TEXT'  type [ID] 'TEXT'  key [ctrl+][shift+][alt+]KEY\n"
    L"  pick ID 'ITEM'|#N  check ID on|off  read ID  expect ID 'TEXT'|~'PART'\n"
    L"  is ID|window|owner enabled|disabled|active|visible|hidden|checked|unchecked\n"
    L"  answer OK|Cancel|Yes|No|... ['TEXT'|~'PART'] [timeout=MS]  capture FILE.png\n"
    L"A step that fails or times out (10 s unless given) closes the windows the call opened.\n"
    L"\n"
    L"Example:\n"
    L"  qk_macro --svg in.svg --select all --call RCF_Version --call \"NAME i:3 d:2.5 s:text app\" --save out.svg\n"
    L"  qk_macro --dll QKTestWindows.dll --new --ui \"wait class=QKTestDialogWnd; text 101 'Plate'; click 201;\n"
    L"           answer OK; expect 210 ~'Applied'; click 1; gone\" --call \"QKT_ShowModal app\"\n"
    L"\n"
    L"Exit codes: 0 done, 1 usage, 2 a drawing or the library cannot be loaded, 3 an export is missing,\n"
    L"4 no document or no such item, 5 a file cannot be saved, 6 internal failure, 7 a --ui script failed.\n";

// Splits a --call string into blank-separated tokens; "..." keeps blanks, \" is a quote.
std::vector<std::wstring> Tokens(const std::wstring& s) {
    // Example: NAME s:"a b" d:2 gives the three tokens NAME, s:a b and d:2; the any flag makes a
    // bare "" produce an empty token instead of being dropped, while runs of blanks outside quotes
    // produce nothing.
    std::vector<std::wstring> out;
    std::wstring cur;
    bool inQuote = false, any = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const wchar_t c = s[i];
        if (inQuote && c == L'\\' && i + 1 < s.size() && s[i + 1] == L'"') {
            cur += L'"';
            ++i;
        } else if (c == L'"') {
            inQuote = !inQuote;
            any = true;
        } else if (!inQuote && (c == L' ' || c == L'\t')) {
            if (any || !cur.empty()) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (any || !cur.empty()) out.push_back(cur);
    return out;
}

// from_chars accepts no leading blank or '+', and the end check rejects trailing text, so "12"
// parses while "12x", "+12" and an empty string fail; a value outside long long also fails through
// the error code.
bool ParseInt(const std::wstring& s, long long& v) {
    const std::string a = standin::ToUtf8(s);
    auto r = std::from_chars(a.data(), a.data() + a.size(), v);
    return r.ec == std::errc() && r.ptr == a.data() + a.size();
}

// The leading '+' is removed by hand because from_chars refuses it; "inf" and "nan" still parse
// here, so callers that need finite numbers test for that themselves.
bool ParseDouble(const std::wstring& s, double& v) {
    std::string a = standin::ToUtf8(s);
    if (!a.empty() && a[0] == '+') a.erase(0, 1);
    auto r = std::from_chars(a.data(), a.data() + a.size(), v);
    return r.ec == std::errc() && r.ptr == a.data() + a.size();
}

// Always returns at least one element: "" gives one empty string, "1,,2" gives "1", "" and "2",
// and a trailing separator gives a trailing empty part, which the number parsers then reject.
std::vector<std::wstring> Split(const std::wstring& s, wchar_t sep) {
    std::vector<std::wstring> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start));
        if (at == std::wstring::npos) break;
        start = at + 1;
    }
    return out;
}

// Win64 passes every argument in one 8-byte slot chosen by its position, and
// a caller of a variadic function puts each variadic double both in its XMM
// register and in the integer register of the slot. So a call through a
// pointer declared (first, ...), with every later argument handed over as a
// double holding the slot's bits, reaches any export whose arguments are ints,
// pointers and doubles; the first argument is declared with its real kind,
// since a named argument travels in one register only.
constexpr std::size_t kMaxArgs = 16;

template <class R, class First>
R CallFrom(FARPROC proc, First x, const double* a, std::size_t n) {
    using Fn = R (*)(First, ...);
    // FARPROC is cast through void* to the variadic type; the first argument keeps its declared
    // type and all later ones go as doubles.
    Fn f = reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
    // n counts only the arguments after the first: CallSlots takes at most kMaxArgs (16) slots, so
    // n is at most 15 here and the default branch passes exactly those 15.
    switch (n) {
    case 0: return f(x);
    case 1: return f(x, a[0]);
    case 2: return f(x, a[0], a[1]);
    case 3: return f(x, a[0], a[1], a[2]);
    case 4: return f(x, a[0], a[1], a[2], a[3]);
    case 5: return f(x, a[0], a[1], a[2], a[3], a[4]);
    case 6: return f(x, a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7: return f(x, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    case 8: return f(x, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    case 9: return f(x, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    case 10: return f(x, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
    case 11: return f(x, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
    case 12: return f(x, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
    case 13: return f(x, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]);
    case 14: return f(x, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13]);
    default:
        return f(x, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14]);
    }
}

// slots[0] is a double when firstIsDouble, else the bits of an int or pointer.
template <class R>
R CallSlots(FARPROC proc, const double* slots, std::size_t n, bool firstIsDouble) {
    // With no arguments the export is called through a plain no-argument pointer type.
    if (n == 0) return reinterpret_cast<R (*)()>(reinterpret_cast<void*>(proc))();
    // Only a d: first argument sets firstIsDouble, so the first value then travels in the
    // floating-point register that a named double uses.
    if (firstIsDouble) return CallFrom<R, double>(proc, slots[0], slots + 1, n - 1);
    long long bits;
    // The first slot holds an int's or pointer's bits stored as a double; memcpy moves those 64
    // bits into an integer without a numeric conversion, so a pointer arrives unchanged.
    std::memcpy(&bits, &slots[0], sizeof bits);
    return CallFrom<R, long long>(proc, bits, slots + 1, n - 1);
}

// Reinterprets the 64 bits of an integer as a double so any argument kind fits one slot array;
// memcpy avoids reading one type's storage through another type's pointer. An i:-1 becomes all
// ones, which the export sees as -1 in its integer register.
double Slot(long long bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A pointer goes through intptr_t so its address bits are kept whole on a 64-bit build.
double Slot(const void* p) { return Slot(static_cast<long long>(reinterpret_cast<std::intptr_t>(p))); }

class Runner {
public:
    // The program ends as the real one does: its main window goes first,
    // and with it every window it owns, while the library is still loaded
    // to handle their last messages; then its objects refuse every member.
    // The library stays loaded until the process ends: references it still
    // holds are released by its static destructors then, which frees memory
    // and does nothing else.
    ~Runner() {
        // Nothing was created when no option needed the Application, so there is nothing to quit.
        if (!app_) return;
        app_->Quit();
        MSG msg;
        // Pumps the queued messages so the windows closing on Quit can process them; the cap of
        // 10000 stops a window that keeps posting from holding up the exit forever.
        for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
        // dispatch_ is the one reference the runner took on the automation object made in App();
        // it is released before the Application is dropped, and the count below then shows only
        // what the library still keeps.
        if (dispatch_) dispatch_->Release();
        dispatch_ = nullptr;
        app_.reset();
        if (const long held = standin::LiveObjectCount(); held > 0)
            PrintLine(L"note: the library still holds " + std::to_wstring(held) +
                      L" automation object(s); they refuse every member now and go when it unloads");
    }

    // Each option is carried out as soon as it is read; a failing option sets the exit code and
    // the loop goes on, except that usage errors and load failures end the run at once.
    int Run(int argc, wchar_t** argv) {
        if (argc <= 1) {
            Print(kUsage);
            return 0;
        }
        // value() advances i past the option's argument, so a value is never read again as an
        // option.
        for (int i = 1; i < argc; ++i) {
            const std::wstring opt = argv[i];
            auto value = [&]() -> const wchar_t* {
                if (i + 1 >= argc) return nullptr;
                return argv[++i];
            };
            if (opt == L"--help" || opt == L"-h" || opt == L"/?") {
                Print(kUsage);
                continue;
            }
            // Only these options consume the next argument; every other option stands alone.
            static const wchar_t* kWithValue[] = {L"--dll",    L"--svg",    L"--unit",     L"--select",   L"--call",
                                                  L"--text",   L"--wait",   L"--save",     L"--activate", L"--layer",
                                                  L"--delete", L"--move",   L"--language", L"--refuse",   L"--handle",
                                                  L"--numbering", L"--ui",     L"--hotkey",   L"--queue-hotkey",
                                                  L"--png",    L"--objects"};
            bool needsValue = false;
            for (const wchar_t* w : kWithValue) needsValue = needsValue || opt == w;
            // A value-taking option at the end of the command line has nothing to take, which is a
            // usage error.
            const wchar_t* v = needsValue ? value() : nullptr;
            if (needsValue && !v) return Usage(L"missing value after " + opt);
            int rc = 0;
            // --dll only records the path; the library loads at its first use, and once it has
            // loaded a later --dll has no effect because Library() returns the loaded module.
            if (opt == L"--dll") dllPath_ = v;
            else if (opt == L"--svg") rc = OpenSvg(v);
            else if (opt == L"--new") rc = NewDocument();
            else if (opt == L"--close") rc = CloseDocument();
            else if (opt == L"--unit") rc = SetUnit(v);
            else if (opt == L"--select") rc = Select(v);
            else if (opt == L"--activate") rc = Activate(v);
            else if (opt == L"--layer") rc = SetLayer(v);
            else if (opt == L"--delete") rc = Delete(v);
            else if (opt == L"--move") rc = Move(v);
            else if (opt == L"--language") rc = SetLanguage(v);
            else if (opt == L"--refuse") rc = Refuse(v);
            else if (opt == L"--handle") rc = SetHandleForm(v);
            else if (opt == L"--numbering") rc = SetNumbering(v);
            else if (opt == L"--objects") rc = SetObjects(v);
            else if (opt == L"--ui") rc = SetUi(v);
            else if (opt == L"--call") rc = CallExport(v);
            else if (opt == L"--hotkey") rc = Hotkey(v, true);
            else if (opt == L"--queue-hotkey") rc = Hotkey(v, false);
            else if (opt == L"--text") rc = CallExport(std::wstring(v) + L" buf:4096 i:4096");
            else if (opt == L"--messages") rc = Messages();
            else if (opt == L"--undo") rc = Undo();
            else if (opt == L"--state") rc = State();
            else if (opt == L"--list") rc = List();
            else if (opt == L"--log") rc = Log();
            else if (opt == L"--wait") rc = Wait(v);
            else if (opt == L"--save") rc = Save(v);
            else if (opt == L"--png") rc = Picture(v);
            else return Usage(L"unknown option " + opt);
            // Codes 3 to 7 do not stop the run; exitCode_ keeps the last one, so a later failure
            // replaces an earlier code.
            if (rc == 1 || rc == 2) return rc;  // usage and load failures stop the run
            if (rc) exitCode_ = rc;
        }
        // A --ui script that no --call or --hotkey consumed is reported as a script failure.
        if (ui_) {
            PrintLine(L"error: no --call followed the --ui script");
            return 7;
        }
        return exitCode_;
    }

private:
    // Returns 1, which Run treats as stopping the whole run.
    int Usage(const std::wstring& why) {
        PrintLine(L"error: " + why);
        Print(kUsage);
        return 1;
    }

    // Creates the Application and its automation object lazily, on the first option that needs
    // either; dispatch_ is the pointer that an app argument passes to exports.
    Application& App() {
        if (!app_) {
            app_ = std::make_shared<Application>();
            dispatch_ = standin::NewApplicationObject(app_);
        }
        return *app_;
    }

    // Prints the error itself, so callers only map a null result to exit code 4.
    Document* Doc() {
        Document* d = App().ActiveDocument();
        if (!d) PrintLine(L"error: no document is open (use --svg or --new)");
        return d;
    }

    // The document takes the file name without folders, so C:\work\in.svg opens as "in.svg"; on a
    // load failure the new document is closed again and code 2 ends the run.
    int OpenSvg(const std::wstring& path) {
        std::wstring name = path;
        const std::size_t slash = name.find_last_of(L"\\/");
        if (slash != std::wstring::npos) name = name.substr(slash + 1);
        auto doc = App().NewDocument(name);
        std::wstring error;
        if (!standin::LoadSvgFile(std::filesystem::path(path), *doc, &error)) {
            App().Close(doc.get());
            PrintLine(L"error: " + error);
            return 2;
        }
        PrintLine(L"opened " + path + L": " + std::to_wstring(doc->PageShapes(1).size()) + L" shape(s)");
        return 0;
    }

    int NewDocument() {
        // Named from the count of open documents, e.g. "Graphic3" when two are already open.
        App().NewDocument(L"Graphic" + std::to_wstring(App().documents.size() + 1));
        PrintLine(L"new document");
        return 0;
    }

    int CloseDocument() {
        if (Document* d = Doc()) {
            App().Close(d);
            PrintLine(L"closed the document");
            return 0;
        }
        return 4;
    }

    int SetUnit(const std::wstring& v) {
        Document* d = Doc();
        if (!d) return 4;
        // Accepts mm, inch or in, or any numeric code that standin::FindUnit knows; anything else
        // is a usage error and the unit stays as it was.
        long long code = -1;
        if (v == L"mm") code = standin::kUnitMillimetre;
        else if (v == L"inch" || v == L"in") code = standin::kUnitInch;
        else if (!ParseInt(v, code) || !standin::FindUnit(static_cast<int>(code))) return Usage(L"unknown unit " + v);
        d->unit = static_cast<int>(code);
        return 0;
    }

    // The shapes WHAT names on the active page, in drawing order (back to
    // front, as the file lists them); false with why when WHAT is not valid.
    static bool Match(const Document& d, const std::wstring& what, std::vector<int>& chosen, std::wstring& why) {
        // For name= and type= the page list is walked backwards; "none" leaves chosen empty, which
        // Select uses to clear the selection.
        const std::vector<int> page = d.PageShapes(d.ActivePage());
        chosen.clear();
        if (what == L"all") {
            chosen.assign(page.rbegin(), page.rend());
        } else if (what == L"none") {
        } else if (what.rfind(L"name=", 0) == 0) {
            const std::wstring name = what.substr(5);
            for (auto it = page.rbegin(); it != page.rend(); ++it)
                if (d.Shape(*it)->name == name) chosen.push_back(*it);
        } else if (what.rfind(L"id=", 0) == 0) {
            // ids are taken in the order written and are checked only through d.Shape, not against
            // the active page's list, so a repeated id appears twice.
            for (const std::wstring& part : Split(what.substr(3), L',')) {
                long long id;
                if (!ParseInt(part, id) || !d.Shape(static_cast<int>(id))) {
                    why = L"no shape with id " + part;
                    return false;
                }
                chosen.push_back(static_cast<int>(id));
            }
        } else if (what.rfind(L"type=", 0) == 0) {
            // The type code is compared as a number with each shape's type field; no list of valid
            // codes is consulted, so an unknown code simply matches nothing.
            long long t;
            if (!ParseInt(what.substr(5), t)) {
                why = L"bad shape type in " + what;
                return false;
            }
            for (auto it = page.rbegin(); it != page.rend(); ++it)
                if (d.Shape(*it)->type == t) chosen.push_back(*it);
        } else {
            why = L"unknown shapes " + what;
            return false;
        }
        return true;
    }

    // The old selection is cleared first, so each --select replaces the selection instead of
    // adding to it.
    int Select(const std::wstring& what) {
        Document* d = Doc();
        if (!d) return 4;
        std::vector<int> chosen;
        std::wstring why;
        if (!Match(*d, what, chosen, why)) return Usage(why);
        d->ClearSelection();
        for (int id : chosen) d->Select(id, true);
        PrintLine(L"selected " + std::to_wstring(chosen.size()) + L" shape(s)");
        return 0;
    }

    // What a person does between two calls: delete or move shapes.
    int Delete(const std::wstring& what) {
        // WHAT is chosen in full before any deletion; the count printed is only of the ids for
        // which Document::Delete reported success.
        Document* d = Doc();
        if (!d) return 4;
        std::vector<int> chosen;
        std::wstring why;
        if (!Match(*d, what, chosen, why)) return Usage(why);
        int n = 0;
        for (int id : chosen) n += d->Delete(id) ? 1 : 0;
        PrintLine(L"deleted " + std::to_wstring(n) + L" shape(s)");
        return 0;
    }

    // The three parts are checked before a document is needed, so bad syntax is a usage error even
    // with no document open; WHAT may be quoted, e.g. --move "name=\"a b\" 5 -2".
    int Move(const std::wstring& value) {
        const std::vector<std::wstring> tok = Tokens(value);
        double dx, dy;
        if (tok.size() != 3 || !ParseDouble(tok[1], dx) || !ParseDouble(tok[2], dy) || !std::isfinite(dx) ||
            !std::isfinite(dy))
            return Usage(L"--move needs \"WHAT DX DY\"");
        Document* d = Doc();
        if (!d) return 4;
        std::vector<int> chosen;
        std::wstring why;
        if (!Match(*d, tok[0], chosen, why)) return Usage(why);
        // DX and DY are given in the document's unit and converted with FromUnit before the
        // translation is built.
        for (int id : chosen) d->Transform(id, standin::Affine::Translate(d->FromUnit(dx), d->FromUnit(dy)));
        PrintLine(L"moved " + std::to_wstring(chosen.size()) + L" shape(s) by " + Num(dx) + L", " + Num(dy));
        return 0;
    }

    // A value that parses as an integer is always taken as a 1-based position in opening order,
    // and one out of range is an error; otherwise names are compared, and with duplicate names the
    // last open match wins.
    int Activate(const std::wstring& v) {
        Application& app = App();
        long long n;
        std::shared_ptr<Document> doc;
        if (ParseInt(v, n)) {
            if (n >= 1 && n <= static_cast<long long>(app.documents.size()))
                doc = app.documents[static_cast<std::size_t>(n - 1)];
        } else {
            for (const auto& d : app.documents)
                if (d->name == v) doc = d;
        }
        if (!doc) {
            PrintLine(L"error: no open document " + v);
            return 4;
        }
        app.Activate(doc);
        PrintLine(L"activated \"" + doc->name + L"\"");
        return 0;
    }

    // FindLayer's result of 0 is treated as no such layer on the active page.
    int SetLayer(const std::wstring& name) {
        Document* d = Doc();
        if (!d) return 4;
        const int layer = d->FindLayer(d->ActivePage(), name);
        if (!layer) {
            PrintLine(L"error: the active page has no layer \"" + name + L"\"");
            return 4;
        }
        d->SetActiveLayer(layer);
        PrintLine(L"active layer \"" + name + L"\"");
        return 0;
    }

    // Accepts any text of 1 to 8 characters without checking it against a list of languages.
    int SetLanguage(const std::wstring& code) {
        if (code.empty() || code.size() > 8) return Usage(L"bad language code " + code);
        App().session().options.uiLanguage = code;
        return 0;
    }

    // "off" clears every refusal recorded in the session, including those still waiting for their
    // count.
    int Refuse(const std::wstring& v) {
        if (v == L"off") {
            App().session().refusals.clear();
            PrintLine(L"refusing nothing");
            return 0;
        }
        // Parsed from the right: "@N" first, then ":kind", then "CLASS.", so Shape.Delete:method@2
        // gives allowed 2, DISPATCH_METHOD, object "Shape" and member "Delete"; 0xF is all four
        // dispatch kinds together, and an empty object means every class.
        std::wstring member = v, object;
        unsigned flags = 0xF;
        long long allowed = 0;
        if (const std::size_t at = member.find(L'@'); at != std::wstring::npos) {
            // The count must fit in a non-negative 32-bit int because it is handed on as int.
            if (!ParseInt(member.substr(at + 1), allowed) || allowed < 0 || allowed > INT32_MAX)
                return Usage(L"bad count in " + v);
            member.resize(at);
        }
        if (const std::size_t colon = member.find(L':'); colon != std::wstring::npos) {
            const std::wstring kind = member.substr(colon + 1);
            member.resize(colon);
            if (kind == L"method") flags = DISPATCH_METHOD;
            else if (kind == L"get") flags = DISPATCH_PROPERTYGET;
            else if (kind == L"put") flags = DISPATCH_PROPERTYPUT;
            else if (kind == L"putref") flags = DISPATCH_PROPERTYPUTREF;
            else return Usage(L"unknown call kind in " + v);
        }
        if (const std::size_t dot = member.find(L'.'); dot != std::wstring::npos) {
            object = member.substr(0, dot);
            member.erase(0, dot + 1);
        }
        if (member.empty()) return Usage(L"--refuse needs a member");
        // Every refused call fails with DISP_E_EXCEPTION.
        App().session().Refuse(member, flags, DISP_E_EXCEPTION, object, static_cast<int>(allowed));
        PrintLine(L"refusing " + v);
        return 0;
    }

    // Changes how later reads of AppWindow.Handle answer; nothing else is touched.
    int SetHandleForm(const std::wstring& v) {
        standin::Options& o = App().session().options;
        if (v == L"long") o.handleForm = standin::HandleForm::Long;
        else if (v == L"longlong") o.handleForm = standin::HandleForm::LongLong;
        else if (v == L"invalid") o.handleForm = standin::HandleForm::NotAWindow;
        else return Usage(L"unknown handle form " + v);
        return 0;
    }

    // Takes effect for StaticID reads made after it; only on and off are accepted.
    int SetNumbering(const std::wstring& v) {
        if (v != L"on" && v != L"off") return Usage(L"--numbering takes on or off");
        App().session().options.numberObjects = v == L"on";
        return 0;
    }

    // With fresh, each read of a document yields a new automation object instead of the one kept
    // per document.
    int SetObjects(const std::wstring& v) {
        if (v != L"kept" && v != L"fresh") return Usage(L"--objects takes kept or fresh");
        App().session().options.freshDocumentObjects = v == L"fresh";
        return 0;
    }

    // The script is parsed at once, so syntax errors end the run before any call; a second --ui
    // before a call replaces the first.
    int SetUi(const std::wstring& text) {
        qkui::UiScript script;
        std::wstring why;
        if (!qkui::UiScript::Parse(text, script, &why)) return Usage(L"--ui: " + why);
        ui_ = std::move(script);
        return 0;
    }

    // The first successful load is cached for the rest of the run; a failed load leaves dll_ null,
    // so each later call tries again and prints the error again.
    HMODULE Library() {
        if (dll_) return dll_;
        std::wstring path = dllPath_;
        if (path.empty()) {
            // Beside the runner, as the macro loads it from the add-in's folder.
            wchar_t self[MAX_PATH];
            // The runner's own path, cut after its last separator; a path longer than MAX_PATH
            // comes back truncated, and the name built from it then fails to load.
            const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
            path.assign(self, n);
            const std::size_t slash = path.find_last_of(L"\\/");
            path = (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"QKNestHost.dll";
        }
        dll_ = LoadLibraryW(path.c_str());
        // GetLastError is read right after LoadLibraryW so the printed code is the load's own.
        if (!dll_) PrintLine(L"error: cannot load " + path + L" (error " + std::to_wstring(GetLastError()) + L")");
        return dll_;
    }

    // Storage for an out argument; arg is its 1-based position for printing, and the objects are
    // held through unique_ptr so the addresses handed to the export stay fixed while the outputs
    // vector grows.
    struct Output {
        enum Kind { Text, Int, Double } kind;
        std::size_t arg;
        std::vector<wchar_t> text;
        int i = 0;
        double d = 0.0;
    };

    int CallExport(const std::wstring& command) {
        // A NAME:d or NAME:v suffix picks the result type, e.g. Area:d reads a double; a name
        // without a suffix is read as int.
        std::vector<std::wstring> tok = Tokens(command);
        if (tok.empty()) return Usage(L"--call needs an export name");
        std::wstring name = tok[0];
        char result = 'i';
        if (name.size() > 2 && name[name.size() - 2] == L':') {
            result = static_cast<char>(name.back());
            name.resize(name.size() - 2);
            if (result != 'i' && result != 'd' && result != 'v') return Usage(L"unknown result type in " + tok[0]);
        }
        // The limit is 16 arguments, matching the slot array and the cases CallSlots can make.
        if (tok.size() - 1 > kMaxArgs) return Usage(L"at most 16 arguments");

        // Storage that lives through the call.
        std::vector<std::unique_ptr<Output>> outputs;
        std::vector<std::wstring> texts;
        std::vector<std::vector<int>> ints;
        std::vector<std::vector<double>> doubles;
        // The reserve keeps texts from reallocating while arguments are added; a reallocation
        // would move the strings and could leave earlier c_str pointers in slots pointing at freed
        // storage.
        texts.reserve(tok.size());
        double slots[kMaxArgs] = {};
        bool firstIsDouble = false;
        std::wstring shown;
        // slots[k - 1] holds argument k; text echoes the arguments for the printed call line.
        for (std::size_t k = 1; k < tok.size(); ++k) {
            const std::wstring& t = tok[k];
            const std::size_t colon = t.find(L':');
            const std::wstring kind = colon == std::wstring::npos ? t : t.substr(0, colon);
            const std::wstring val = colon == std::wstring::npos ? std::wstring() : t.substr(colon + 1);
            double& slot = slots[k - 1];
            if (k > 1) shown += L", ";
            shown += t;
            long long iv;
            double dv;
            if (kind == L"i") {
                // Range-checked to 32 bits but stored as a sign-extended 64-bit slot, so i:-1
                // reaches the export as -1.
                if (!ParseInt(val, iv) || iv < INT32_MIN || iv > INT32_MAX) return Usage(L"bad int in " + t);
                slot = Slot(iv);
            } else if (kind == L"d") {
                if (!ParseDouble(val, dv)) return Usage(L"bad number in " + t);
                slot = dv;
                // Only a double in first position needs special handling; later doubles already
                // fill both registers of their slot.
                if (k == 1) firstIsDouble = true;
            } else if (kind == L"s") {
                texts.push_back(val);
                // The export gets a pointer to the stored wide string, valid until CallExport
                // returns.
                slot = Slot(texts.back().c_str());
            } else if (t == L"app") {
                // Makes sure the Application and dispatch_ exist before the pointer is taken.
                App();
                slot = Slot(static_cast<const void*>(dispatch_));
            } else if (t == L"null") {
                slot = Slot(0LL);
            } else if (kind == L"buf") {
                // N from 1 to 16M characters; the buffer starts zero-filled, so an export that
                // writes nothing prints as "".
                if (!ParseInt(val, iv) || iv < 1 || iv > (1 << 24)) return Usage(L"bad buffer size in " + t);
                auto o = std::make_unique<Output>();
                o->kind = Output::Text;
                o->arg = k;
                o->text.assign(static_cast<std::size_t>(iv), L'\0');
                slot = Slot(o->text.data());
                outputs.push_back(std::move(o));
            } else if (t == L"out:i" || t == L"out:d") {
                auto o = std::make_unique<Output>();
                o->kind = t == L"out:i" ? Output::Int : Output::Double;
                o->arg = k;
                slot = o->kind == Output::Int ? Slot(&o->i) : Slot(&o->d);
                outputs.push_back(std::move(o));
            } else if (kind == L"ai") {
                // Each array is a separate vector; if the outer vector reallocates, the inner ones
                // are moved and keep their data buffers, so pointers in earlier slots stay valid.
                // An empty list such as ai: fails because the single empty part does not parse.
                ints.emplace_back();
                for (const std::wstring& part : Split(val, L',')) {
                    if (!ParseInt(part, iv)) return Usage(L"bad int in " + t);
                    ints.back().push_back(static_cast<int>(iv));
                }
                slot = Slot(ints.back().data());
            } else if (kind == L"ad") {
                doubles.emplace_back();
                for (const std::wstring& part : Split(val, L',')) {
                    if (!ParseDouble(part, dv)) return Usage(L"bad number in " + t);
                    doubles.back().push_back(dv);
                }
                slot = Slot(doubles.back().data());
            } else {
                return Usage(L"unknown argument " + t);
            }
        }

        // The library loads only after all arguments parsed, so a bad argument never loads it.
        HMODULE dll = Library();
        if (!dll) return 2;
        const std::string ascii = standin::ToUtf8(name);
        // Export names are narrow strings; the name is converted to UTF-8 for GetProcAddress.
        FARPROC proc = GetProcAddress(dll, ascii.c_str());
        if (!proc) {
            PrintLine(name + L": not exported by the library");
            // A missing export still uses up the pending --ui script, so it cannot fire on a later
            // call.
            if (ui_) PrintLine(L"  ui: not run");
            ui_.reset();
            return 3;
        }
        const std::size_t n = tok.size() - 1;
        std::wstring line = name + L"(" + shown + L")";
        // The script runs inside the loops the call runs (a modal window's,
        // a message box's) and, after it returns, in this one.
        std::unique_ptr<qkui::UiDriver> driver;
        // The script starts before the export is called, so it is already running when the
        // export's windows open.
        if (!StartUi(driver)) return 7;
        if (result == 'd') {
            // Declaring a double return makes the caller read the floating-point result register.
            line += L" = " + Num(CallSlots<double>(proc, slots, n, firstIsDouble));
        } else if (result == 'v') {
            CallSlots<long long>(proc, slots, n, firstIsDouble);
        } else {
            const long long raw = CallSlots<long long>(proc, slots, n, firstIsDouble);
            // Only the low 32 bits of the register are kept and read as signed, so a raw
            // 0x00000000FFFFFFFF prints -1; for an int-returning export the upper half is not
            // defined.
            line += L" = " + std::to_wstring(static_cast<int>(static_cast<std::uint32_t>(raw & 0xFFFFFFFF)));
        }
        PrintLine(line);
        // The call line prints before the script's verdict; outputs are still printed when the
        // script failed, and the code is 7 then.
        const bool uiPassed = !driver || driver->Finish();
        for (const auto& o : outputs) {
            const std::wstring at = L"  [" + std::to_wstring(o->arg) + L"] ";
            if (o->kind == Output::Text) {
                // The last character is forced to the terminator, so a buffer the export filled to
                // the end still prints within its length.
                o->text.back() = L'\0';
                PrintLine(at + L"\"" + std::wstring(o->text.data()) + L"\"");
            } else if (o->kind == Output::Int) {
                PrintLine(at + std::to_wstring(o->i));
            } else {
                PrintLine(at + Num(o->d));
            }
        }
        return uiPassed ? 0 : 7;
    }

    // The --ui script given for the next call or key, started; false when it
    // cannot start.
    bool StartUi(std::unique_ptr<qkui::UiDriver>& driver) {
        if (!ui_) return true;
        // The script moves into the driver and ui_ is cleared, so each script serves exactly one
        // call or hot key; every line the driver reports is printed with a "  ui: " prefix.
        driver = std::make_unique<qkui::UiDriver>(std::move(*ui_), [](const std::wstring& l) { PrintLine(L"  ui: " + l); });
        ui_.reset();
        if (driver->Start()) return true;
        PrintLine(L"error: the --ui script could not start");
        return false;
    }

    // What the system does when a registered hot key is pressed: WM_HOTKEY
    // to the window that registered it, here the library's message-only one.
    int Hotkey(const std::wstring& v, bool runNow) {
        long long id;
        // Ids from 0 to 0xBFFF, the range RegisterHotKey allows applications.
        if (!ParseInt(v, id) || id < 0 || id > 0xBFFF) return Usage(L"bad hot key id " + v);
        // The window is looked up among message-only windows by class name; without it no key can
        // be delivered, and any pending --ui script is dropped.
        HWND sink = FindWindowExW(HWND_MESSAGE, nullptr, L"QKToolsHotkeySink", nullptr);
        if (!sink) {
            PrintLine(L"error: no hot-key window (developer mode, after a scan)");
            if (ui_) PrintLine(L"  ui: not run");
            ui_.reset();
            return 4;
        }
        if (!runNow) {
            // Queued only: the message waits until a later export or --wait pumps this thread's
            // messages, and the --ui script is left for the next call.
            PostMessageW(sink, WM_HOTKEY, static_cast<WPARAM>(id), 0);
            PrintLine(L"queued hot key " + v);
            return 0;
        }
        std::unique_ptr<qkui::UiDriver> driver;
        if (!StartUi(driver)) return 7;
        // Posted after the script starts so the script sees the windows the key opens; the loop
        // then dispatches until the queue is empty.
        PostMessageW(sink, WM_HOTKEY, static_cast<WPARAM>(id), 0);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        PrintLine(L"hot key " + v);
        return !driver || driver->Finish() ? 0 : 7;
    }

    int Messages() {
        HMODULE dll = Library();
        if (!dll) return 2;
        // Each export found is called with an 8192-character buffer; the codes from those calls
        // are ignored, so --messages always returns 0 once the library loads.
        static const char* kTexts[] = {"QKH_GetReport",  "QKH_LastDumpPath", "RCH_LastMessage", "RCH_LastDetail",
                                       "RSH_LastMessage", "RSH_LastDetail",   "PCH_LastMessage"};
        int found = 0;
        for (const char* t : kTexts)
            if (GetProcAddress(dll, t)) {
                ++found;
                CallExport(standin::FromUtf8(t) + L" buf:8192 i:8192");
            }
        if (!found) PrintLine(L"(the library has no text exports yet)");
        return 0;
    }

    // What a tool must leave as it found it.
    int State() {
        // Prints the unit code, both Application flags, the document's open command-group depth
        // and the name of its last undo step.
        Document* d = Doc();
        if (!d) return 4;
        const Application& app = App();
        PrintLine(L"state: unit " + std::to_wstring(d->unit) + L", optimization " + (app.optimization ? L"on" : L"off") +
                  L", events " + (app.eventsEnabled ? L"on" : L"off") + L", command groups open " +
                  std::to_wstring(d->CommandGroupDepth()) + L", last undo \"" + d->LastUndoName() + L"\"");
        return 0;
    }

    int Undo() {
        Document* d = Doc();
        if (!d) return 4;
        // The name is read before undoing, because afterwards the last undo step is a different
        // one.
        const std::wstring name = d->LastUndoName();
        if (!d->Undo()) {
            PrintLine(L"nothing to undo");
            return 4;
        }
        PrintLine(L"undid \"" + name + L"\"");
        return 0;
    }

    // Indents two spaces plus two per nesting level and prints the bounds in the document's unit
    // as left, bottom .. right, top; groups get no sub-path count, and children follow their
    // group, one level deeper.
    void ListShape(const Document& d, int id, int depth) {
        const standin::ShapeRecord* r = d.Shape(id);
        if (!r) return;
        const standin::Box b = d.Bounds(id);
        std::wstring line(static_cast<std::size_t>(depth) * 2 + 2, L' ');
        line += L"#" + std::to_wstring(id) + L" " + qkfw::ShapeTypeWord(r->type);
        if (!r->name.empty()) line += L" \"" + r->name + L"\"";
        line += L" [" + Num(d.ToUnit(b.left)) + L", " + Num(d.ToUnit(b.bottom)) + L" .. " + Num(d.ToUnit(b.right)) +
                L", " + Num(d.ToUnit(b.top)) + L"]";
        if (r->type != standin::kGroupShape) line += L" " + std::to_wstring(r->Shown().subPaths.size()) + L" sub-path(s)";
        if (r->effects > 0) line += L" " + std::to_wstring(r->effects) + L" effect(s)";
        if (d.IsSelected(id)) line += L" selected";
        PrintLine(line);
        for (int c : r->children) ListShape(d, c, depth + 1);
    }

    int List() {
        Document* d = Doc();
        if (!d) return 4;
        // Walks the active page's layers in their stored order, each with its top-level shapes.
        const standin::PageRecord* p = d->Page(d->ActivePage());
        PrintLine(L"document \"" + d->name + L"\", unit " + standin::FindUnit(d->unit)->name);
        for (int l : p->layers) {
            const standin::LayerRecord* lr = d->Layer(l);
            PrintLine(L"layer \"" + lr->name + L"\": " + std::to_wstring(lr->shapes.size()) + L" shape(s)");
            for (int s : lr->shapes) ListShape(*d, s, 0);
        }
        return 0;
    }

    int Log() {
        // The log is cleared after printing, so each --log shows only the calls made since the
        // previous one.
        standin::CallLog& log = App().session().log;
        for (const std::wstring& line : log.Lines()) PrintLine(L"  " + line);
        PrintLine(std::to_wstring(log.Records().size()) + L" automation call(s)");
        log.Clear();
        return 0;
    }

    int Wait(const std::wstring& v) {
        long long ms;
        // Negative times are refused; 0 returns at once without pumping.
        if (!ParseInt(v, ms) || ms < 0) return Usage(L"bad time " + v);
        const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
        MSG msg;
        // Dispatches every queued message, then sleeps 10 ms, until the deadline passes, so
        // windows stay responsive while the runner waits.
        while (GetTickCount64() < end) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(10);
        }
        return 0;
    }

    // An unwritable file gives code 5, which does not stop the run.
    int Save(const std::wstring& path) {
        Document* d = Doc();
        if (!d) return 4;
        std::wstring error;
        if (!standin::SaveSvgFile(std::filesystem::path(path), *d, &error)) {
            PrintLine(L"error: " + error);
            return 5;
        }
        PrintLine(L"saved " + path);
        return 0;
    }

    // Every shape's sub-paths as polygons (cubics in 16 steps), y upwards.
    static void Flatten(const standin::CurveData& curve, std::vector<qkimg::Polygon>& closed,
                        std::vector<qkimg::Polygon>& open) {
        // Each sub-path becomes one ring starting at its start point; px and py keep the current
        // point, which is the first control point of the next cubic.
        for (const standin::SubPathData& sp : curve.subPaths) {
            qkimg::Polygon ring{{sp.x, sp.y}};
            double px = sp.x, py = sp.y;
            for (const standin::SegmentData& sg : sp.segments) {
                if (sg.curve) {
                    // Samples t = 1/16 up to 1, adding 16 points per cubic; t = 0 is left out
                    // because it equals the previous point. A closed square of four straight
                    // segments gives five vertices.
                    for (int i = 1; i <= 16; ++i) {
                        const double t = i / 16.0, u = 1.0 - t;
                        ring.push_back({u * u * u * px + 3 * u * u * t * sg.c1x + 3 * u * t * t * sg.c2x + t * t * t * sg.x,
                                        u * u * u * py + 3 * u * u * t * sg.c1y + 3 * u * t * t * sg.c2y + t * t * t * sg.y});
                    }
                } else {
                    ring.push_back({sg.x, sg.y});
                }
                px = sg.x;
                py = sg.y;
            }
            (sp.closed ? closed : open).push_back(std::move(ring));
        }
    }

    // Draws only leaf shapes, so groups contribute through their children; an empty page gets a
    // box around the origin so the picture still has a size.
    int Picture(const std::wstring& path) {
        Document* d = Doc();
        if (!d) return 4;
        std::vector<int> leaves;
        for (int id : d->PageShapes(d->ActivePage()))
            for (int leaf : d->Leaves(id)) leaves.push_back(leaf);
        standin::Box all;
        for (int id : leaves) all.Add(d->Bounds(id));
        if (all.empty) all.Add(0.0, 0.0);
        const double margin = 5.0, w = all.Width() + 2 * margin, h = all.Height() + 2 * margin;
        // At most 4 pixels per unit and at most about 1600 pixels on the longer side: content of
        // 100 by 50 gives w 110 and h 60, scale min(4, 14.5) = 4 and a 441 by 241 picture, while a
        // width of 1000 gives scale 1.6.
        const double scale = std::min(4.0, 1600.0 / std::max(w, h));
        qkimg::Image img(static_cast<int>(w * scale) + 1, static_cast<int>(h * scale) + 1, {255, 255, 255});
        // Shifts by the margin and flips y, since the drawing's y grows upwards and the picture's
        // grows downwards.
        auto toImage = [&](std::vector<qkimg::Polygon>& rings) {
            for (qkimg::Polygon& r : rings)
                for (qkimg::Vertex& v : r) v = {(v.x - all.left + margin) * scale, (all.top + margin - v.y) * scale};
        };
        auto rgb = [](const standin::ColorValue& c) {
            const standin::ColorValue v = c.ToRgb();
            return qkimg::Rgb{static_cast<uint8_t>(v.r), static_cast<uint8_t>(v.g), static_cast<uint8_t>(v.b)};
        };
        for (int id : leaves) {
            const standin::ShapeRecord* r = d->Shape(id);
            std::vector<qkimg::Polygon> closed, open;
            Flatten(r->Shown(), closed, open);
            toImage(closed);
            toImage(open);
            // Only uniform fills are painted; any other fill type leaves the interior blank.
            if (r->fill.type == standin::kFillUniform) img.FillRings(closed, rgb(r->fill.color));
            // Closed rings are outlined and open sub-paths drawn as joined lines, both in the
            // outline colour, unless the outline type is none.
            if (r->outline.type != standin::kOutlineNone) {
                img.Outline(closed, rgb(r->outline.color));
                for (const qkimg::Polygon& o : open)
                    for (std::size_t i = 1; i < o.size(); ++i) img.Line(o[i - 1], o[i], rgb(r->outline.color));
            }
        }
        if (!img.WritePng(standin::ToUtf8(path))) {
            PrintLine(L"error: cannot write " + path);
            return 5;
        }
        PrintLine(L"drew " + path);
        return 0;
    }

    // Shared with the automation object made by NewApplicationObject.
    std::shared_ptr<Application> app_;
    IDispatch* dispatch_ = nullptr;
    std::optional<qkui::UiScript> ui_;  // for the next --call
    std::wstring dllPath_;
    HMODULE dll_ = nullptr;
    // The last nonzero code from a failing option, returned when the run ends normally.
    int exitCode_ = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Makes the console read the UTF-8 bytes that Print writes.
    SetConsoleOutputCP(CP_UTF8);
    // The drawing program's UI thread is a single-threaded apartment.
    const HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc;
    // The Runner lives inside the try, so its destructor (Quit, message pumping, Release) runs
    // before CoUninitialize, even when an exception escapes Run.
    try {
        Runner runner;
        rc = runner.Run(argc, argv);
    } catch (...) {
        PrintLine(L"error: internal failure");
        rc = 6;
    }
    // COM is uninitialized only when this thread's initialization succeeded.
    if (SUCCEEDED(co)) CoUninitialize();
    return rc;
}
