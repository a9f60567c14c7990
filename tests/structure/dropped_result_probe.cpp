// Compiled, never linked, by dropped_results.cmake: as it stands every
// result is cast away and it must compile; with the (void) of one line
// marked "drop" taken out, the house's flags must refuse it.
#include "host/framework/win/bridge.h"
#include "host/framework/win/document_session.h"

void Probe(IDispatch* o, qkfw::DocumentSession& session, qkfw::InvokeArgs& args, VARIANT* v) {
    double d = 0.0;
    int i = 0;
    std::vector<qkfw::CurveInfoRecord> records;
    qkfw::DispatchRef ref;
    (void)qkfw::InvokeByName(o, L"Move", qkfw::kInvokeMethod, args, v);  // drop
    (void)qkfw::InvokeByName(o, L"Move", qkfw::kInvokeMethod, nullptr, 0, v);  // drop
    (void)qkfw::GetPropertyDouble(o, L"LeftX", d);  // drop
    (void)qkfw::GetPropertyLong(o, L"Unit", i);  // drop
    (void)qkfw::PutPropertyBool(o, L"Printable", false);  // drop
    (void)qkfw::PutPropertyDouble(o, L"LeftX", 1.0);  // drop
    (void)qkfw::PutPropertyLong(o, L"Unit", 6);  // drop
    (void)qkfw::PutPropertyString(o, L"Name", L"x");  // drop
    (void)qkfw::PutPropertyObject(o, L"Color", o);  // drop
    (void)qkfw::CallMethod(o, L"Delete");  // drop
    (void)qkfw::InvokeMethodWithText(o, L"BeginCommandGroup", L"x");  // drop
    (void)qkfw::TryGetCount(o);  // drop
    (void)qkfw::InvokeConvertUnits(o, 1.0, 1, 3, d);  // drop
    (void)qkfw::GetCurveRecords(o, records);  // drop
    (void)qkfw::PutCurveRecords(o, records);  // drop
    (void)qkfw::InvokeForObject(o, L"Duplicate", qkfw::kInvokeMethodOrGet, args);  // drop
    (void)qkfw::GetPropertyObject(o, L"Curve");  // drop
    (void)qkfw::GetPropertyString(o, L"Name");  // drop
    (void)qkfw::TryGetPropertyString(o, L"Name");  // drop
    (void)qkfw::TryGetPropertyObject(o, L"Curve", ref);  // drop
    (void)qkfw::InvokeWithIndex(o, L"Item", 1);  // drop
    (void)qkfw::ColorToRgb(o, o, i, i, i);  // drop
    (void)qkfw::GetCurveRecordInfo(o);  // drop
    (void)qkfw::QueryDispatch(o);  // drop
    (void)session.Close();  // drop
    (void)session.SwitchUnit(6);  // drop
    (void)qkfw::MatchKeptDocument(o, o);  // drop
    (void)qkfw::FindKeptDocument(o, o);  // drop
}
