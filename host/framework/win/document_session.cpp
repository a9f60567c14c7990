#include "host/framework/win/document_session.h"

#include <cmath>

namespace qkfw {

namespace {

constexpr int kLastUnitCode = 20;
constexpr double kInch = 25.4;  // millimetres
constexpr double kUnitTolerance = 1e-9;

// Kept for the process once found; millimetre -1 until then.
UnitMap g_unitMap;

// ConvertUnits(1, from, to) gives what an inch is in millimetres.
bool IsInch(IDispatch* app, int from, int to, double& there) {
    return InvokeConvertUnits(app, 1.0, from, to, there) && std::fabs(there - kInch) < kUnitTolerance;
}

}  // namespace

bool FindMillimetreUnit(IDispatch* app, UnitMap& map) {
    if (!app) return false;
    // One conversion shows the kept codes still hold for this program.
    double there = 0.0;
    if (g_unitMap.millimetre >= 0 && IsInch(app, g_unitMap.inch, g_unitMap.millimetre, there)) {
        map = g_unitMap;
        return true;
    }
    g_unitMap = UnitMap();
    for (int a = 0; a <= kLastUnitCode; ++a)
        for (int b = 0; b <= kLastUnitCode; ++b) {
            if (a == b) continue;
            double back = 0.0;
            if (!IsInch(app, a, b, there)) continue;
            if (!InvokeConvertUnits(app, kInch, b, a, back) || !(std::fabs(back - 1.0) < kUnitTolerance)) continue;
            g_unitMap = {a, b, there};
            map = g_unitMap;
            return true;
        }
    return false;
}

int MillimetreUnit(IDispatch* app) {
    UnitMap map;
    return FindMillimetreUnit(app, map) ? map.millimetre : -1;
}

bool SameDocument(IDispatch* a, IDispatch* b) {
    int ia = 0, ib = 0;
    return a && b && GetPropertyLong(a, L"Index", ia) && GetPropertyLong(b, L"Index", ib) && ia >= 1 && ia == ib;
}

bool DocumentIsOpen(IDispatch* app, IDispatch* doc) {
    if (!doc) return false;
    const DispatchRef documents = GetPropertyObject(app, L"Documents");
    const int n = GetCountProperty(documents.get());
    for (int i = 1; i <= n; ++i)
        if (const DispatchRef d = InvokeWithIndex(documents.get(), L"Item", i); SameDocument(d.get(), doc))
            return true;
    return false;
}

// ---- the edit -----------------------------------------------------------------

DocumentSession::DocumentSession(IDispatch* app, IDispatch* doc, const EditRules& rules)
    : app_(app), doc_(doc), rules_(rules) {}

bool DocumentSession::SaveUnit() {
    unitRead_ = true;
    int unit = -1;
    const bool read = doc_ && GetPropertyLong(doc_, L"Unit", unit);
    savedUnit_ = read ? unit : -1;
    return read;
}

UnitSwitch DocumentSession::SwitchUnit(int millimetre) {
    if (millimetre < 0) return UnitSwitch::NoMillimetre;
    if (!unitRead_) SaveUnit();
    if (savedUnit_ < 0) return UnitSwitch::UnitUnreadable;
    unitSwitched_ = SUCCEEDED(PutPropertyLong(doc_, L"Unit", millimetre));
    return unitSwitched_ ? UnitSwitch::Switched : UnitSwitch::Refused;
}

void DocumentSession::SaveOptimization() {
    optimizationRead_ = true;
    if (app_) GetPropertyLong(app_, L"Optimization", savedOptimization_);
}

void DocumentSession::OpenEdit(const wchar_t* groupName) {
    if (!optimizationRead_) SaveOptimization();
    if (app_) {
        PutPropertyBool(app_, L"Optimization", true);
        if (rules_.eventsOff) PutPropertyBool(app_, L"EventsEnabled", false);
    }
    if (doc_) InvokeMethodWithText(doc_, L"BeginCommandGroup", groupName);
    editOpen_ = true;
}

void DocumentSession::Close() {
    const bool edited = editOpen_;
    if (edited) {
        if (doc_) CallMethod(doc_, L"EndCommandGroup");
        if (app_) {
            if (rules_.optimizationAsRead)
                PutPropertyLong(app_, L"Optimization", savedOptimization_);
            else
                PutPropertyBool(app_, L"Optimization", savedOptimization_ != 0);
            if (rules_.eventsOff) PutPropertyBool(app_, L"EventsEnabled", true);
        }
    }
    auto restoreUnit = [&] {
        if (unitSwitched_ && savedUnit_ >= 0) PutPropertyLong(doc_, L"Unit", savedUnit_);
    };
    auto refresh = [&] {
        if (!edited || !app_) return;
        if (!rules_.refreshActiveWindow)
            CallMethod(app_, L"Refresh");
        else if (const DispatchRef window = GetPropertyObject(app_, L"ActiveWindow"))
            CallMethod(window.get(), L"Refresh");
    };
    if (rules_.unitBeforeRefresh) {
        restoreUnit();
        refresh();
    } else {
        refresh();
        restoreUnit();
    }
    editOpen_ = false;
    unitSwitched_ = false;
}

}  // namespace qkfw
