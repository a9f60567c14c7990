// The stand-in's automation rules on raw IDispatch calls: name lookup,
// invoke flags, the named argument of puts, argument order and coercion,
// failures, object lifetimes and the call log.
#include <gtest/gtest.h>

#include "tests/standin/standin_util.h"

namespace {

using qktest::I4;
using qktest::Omitted;
using qktest::R8;
using qktest::RawInvoke;
using qktest::World;

// Reads a property as a number: a get with no arguments, then VariantChangeType to VT_R8 so an
// integer or text result compares as a double too. The raw result is cleared; d needs no clearing
// because a VT_R8 owns nothing. Failures are EXPECTs, not ASSERTs, so the calling test goes on.
double Read(IDispatch* obj, const wchar_t* name) {
    VARIANT r;
    EXPECT_EQ(RawInvoke(obj, name, DISPATCH_PROPERTYGET, {}, &r), S_OK) << name;
    VARIANT d;
    VariantInit(&d);
    EXPECT_EQ(VariantChangeType(&d, &r, 0, VT_R8), S_OK);
    VariantClear(&r);
    return V_R8(&d);
}

TEST(StandinDispatch, NamesResolveWithoutRegardToCase) {
    World w;
    IDispatch* s = w.Shape(w.rect);
    DISPID ids[3];
    const wchar_t* spellings[] = {L"LeftX", L"leftx", L"LEFTX"};
    for (int i = 0; i < 3; ++i) {
        LPOLESTR n = const_cast<LPOLESTR>(spellings[i]);
        ASSERT_EQ(s->GetIDsOfNames(IID_NULL, &n, 1, 0x400, &ids[i]), S_OK);
    }
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[0], ids[2]);

    LPOLESTR unknown = const_cast<LPOLESTR>(L"LeftXX");
    // Preset to a value other than DISPID_UNKNOWN, so the check below proves the failing call
    // wrote the slot.
    DISPID id = 7;
    EXPECT_EQ(s->GetIDsOfNames(IID_NULL, &unknown, 1, 0x400, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);

    // A member name with a parameter name: the member resolves, the parameter does not.
    LPOLESTR two[2] = {const_cast<LPOLESTR>(L"Move"), const_cast<LPOLESTR>(L"dx")};
    DISPID both[2];
    // Names after the first are parameter names of the first. The call fails as a whole, yet it
    // still fills the member's DISPID and marks only the parameter unknown.
    EXPECT_EQ(s->GetIDsOfNames(IID_NULL, two, 2, 0x400, both), DISP_E_UNKNOWNNAME);
    EXPECT_NE(both[0], DISPID_UNKNOWN);
    EXPECT_EQ(both[1], DISPID_UNKNOWN);

    // Any riid other than IID_NULL is refused with DISP_E_UNKNOWNINTERFACE, before any name is
    // looked at.
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(s->GetIDsOfNames(other, two, 1, 0x400, both), DISP_E_UNKNOWNINTERFACE);
    s->Release();
}

// One row of the flag table: member and flags are passed to RawInvoke, and the result is checked
// against expected or lenient depending on the session's strictFlags.
struct FlagCase {
    const wchar_t* member;
    WORD flags;
    // Rows with 1 also occur; the loop then passes a single BSTR.
    int args;          // 0: none, 2: two doubles
    // Whether RawInvoke sends the call with the put's named argument.
    bool namedPut;
    HRESULT expected;  // strict
    HRESULT lenient;   // strictFlags off
};

// Lenient mode differs only where a property is called as a method or a method as a property get,
// which it accepts. Puts on methods or read-only members, and the named-argument rules, fail the
// same way in both modes.
TEST(StandinDispatch, InvokeFlagsFollowTheMemberKind) {
    const FlagCase cases[] = {
        {L"LeftX", DISPATCH_PROPERTYGET, 0, false, S_OK, S_OK},
        {L"LeftX", DISPATCH_METHOD | DISPATCH_PROPERTYGET, 0, false, S_OK, S_OK},
        {L"LeftX", DISPATCH_METHOD, 0, false, DISP_E_MEMBERNOTFOUND, S_OK},
        {L"Move", DISPATCH_METHOD, 2, false, S_OK, S_OK},
        {L"Move", DISPATCH_METHOD | DISPATCH_PROPERTYGET, 2, false, S_OK, S_OK},
        {L"Move", DISPATCH_PROPERTYGET, 2, false, DISP_E_MEMBERNOTFOUND, S_OK},
        {L"Move", DISPATCH_PROPERTYPUT, 2, true, DISP_E_MEMBERNOTFOUND, DISP_E_MEMBERNOTFOUND},
        // A method call never carries the named argument.
        {L"Move", DISPATCH_METHOD, 2, true, DISP_E_NONAMEDARGS, DISP_E_NONAMEDARGS},
        // A put carries it always.
        {L"Name", DISPATCH_PROPERTYPUT, 1, true, S_OK, S_OK},
        {L"Name", DISPATCH_PROPERTYPUT, 1, false, DISP_E_PARAMNOTFOUND, DISP_E_PARAMNOTFOUND},
        {L"RightX", DISPATCH_PROPERTYPUT, 1, true, DISP_E_MEMBERNOTFOUND, DISP_E_MEMBERNOTFOUND},
    };
    for (bool strict : {true, false}) {
        for (const FlagCase& fc : cases) {
            // A fresh World per row, so a Move or a Name put from one row cannot change the next.
            // strictFlags is set before any call is made.
            World w;
            w.model->session().options.strictFlags = strict;
            IDispatch* s = w.Shape(w.rect);
            std::vector<VARIANT> args;
            if (fc.args == 2) args = {R8(1.0), R8(2.0)};
            if (fc.args == 1) {
                VARIANT t;
                VariantInit(&t);
                V_VT(&t) = VT_BSTR;
                V_BSTR(&t) = SysAllocString(L"renamed");
                // The copy in args now owns the BSTR and frees it in the loop below; t itself is
                // never cleared.
                args = {t};
            }
            VARIANT r;
            const HRESULT hr = RawInvoke(s, fc.member, fc.flags, args, &r, fc.namedPut);
            EXPECT_EQ(hr, strict ? fc.expected : fc.lenient)
                << (strict ? "strict " : "lenient ") << fc.member << " flags " << fc.flags;
            // Cleared after every row so that a returned value is not leaked.
            VariantClear(&r);
            for (VARIANT& a : args) VariantClear(&a);
            s->Release();
        }
    }
}

TEST(StandinDispatch, ArgumentsArriveInReverseOrder) {
    World w;
    IDispatch* s = w.Shape(w.rect);
    // RawInvoke reverses the member's order, as every caller must.
    ASSERT_EQ(RawInvoke(s, L"Move", DISPATCH_METHOD, {R8(1.0), R8(2.0)}, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(Read(s, L"LeftX"), 11.0);
    EXPECT_DOUBLE_EQ(Read(s, L"BottomY"), 22.0);

    // The same call written out by hand: rgvarg[0] is the last argument.
    VARIANT v[2] = {R8(5.0), R8(3.0)};  // dy, dx
    // No named arguments: rgdispidNamedArgs is null and cNamedArgs is 0.
    DISPPARAMS dp = {v, nullptr, 2, 0};
    LPOLESTR n = const_cast<LPOLESTR>(L"Move");
    DISPID id;
    ASSERT_EQ(s->GetIDsOfNames(IID_NULL, &n, 1, 0x400, &id), S_OK);
    ASSERT_EQ(s->Invoke(id, IID_NULL, 0x400, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(Read(s, L"LeftX"), 14.0);
    EXPECT_DOUBLE_EQ(Read(s, L"BottomY"), 27.0);
    s->Release();
}

TEST(StandinDispatch, ArgumentsAreCoercedAndChecked) {
    World w;
    IDispatch* s = w.Shape(w.rect);
    VARIANT r;
    // Too few, too many.
    EXPECT_EQ(RawInvoke(s, L"Move", DISPATCH_METHOD, {R8(1.0)}, &r), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(RawInvoke(s, L"Move", DISPATCH_METHOD, {R8(1.0), R8(1.0), R8(1.0)}, &r), DISP_E_BADPARAMCOUNT);
    // A text that is no number; the error index names the raw slot (reversed).
    VARIANT bad;
    VariantInit(&bad);
    V_VT(&bad) = VT_BSTR;
    V_BSTR(&bad) = SysAllocString(L"left");
    UINT argErr = 99;
    // bad is first in member order, so after reversal it sits in rgvarg[1]. puArgErr reports that
    // raw index, 1, not member position 0. The preset 99 shows it was written.
    EXPECT_EQ(RawInvoke(s, L"Move", DISPATCH_METHOD, {bad, R8(1.0)}, &r, false, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);
    VariantClear(&bad);
    // Not finite.
    EXPECT_EQ(RawInvoke(s, L"Move", DISPATCH_METHOD, {R8(std::nan("")), R8(1.0)}, &r), E_INVALIDARG);
    EXPECT_DOUBLE_EQ(Read(s, L"LeftX"), 10.0);
    // An int and a double by reference are taken as numbers.
    double byRef = 2.0;
    VARIANT ref;
    VariantInit(&ref);
    V_VT(&ref) = VT_R8 | VT_BYREF;
    V_R8REF(&ref) = &byRef;
    // I4(3) is coerced as dx and the by-reference 2.0 as dy, giving 10 + 3 = 13 and 20 + 2 = 22.
    // ref needs no clearing because a VT_BYREF variant owns nothing.
    EXPECT_EQ(RawInvoke(s, L"Move", DISPATCH_METHOD, {I4(3), ref}, &r), S_OK);
    EXPECT_DOUBLE_EQ(Read(s, L"LeftX"), 13.0);
    EXPECT_DOUBLE_EQ(Read(s, L"BottomY"), 22.0);
    s->Release();
}

TEST(StandinDispatch, OmittedOptionalArgumentsTakeTheirDefaults) {
    World w;
    VARIANT layerV;
    // layerV holds the reference to the layer until the VariantClear at the end; layer only
    // borrows it.
    ASSERT_EQ(RawInvoke(w.app, L"ActiveLayer", DISPATCH_PROPERTYGET, {}, &layerV), S_OK);
    IDispatch* layer = V_DISPATCH(&layerV);
    VARIANT e;
    // The second radius left out, as VBA leaves it: a circle.
    ASSERT_EQ(RawInvoke(layer, L"CreateEllipse2", 3, {R8(0.0), R8(0.0), R8(5.0), Omitted()}, &e), S_OK);
    ASSERT_EQ(V_VT(&e), VT_DISPATCH);
    EXPECT_DOUBLE_EQ(Read(V_DISPATCH(&e), L"SizeWidth"), 10.0);
    EXPECT_DOUBLE_EQ(Read(V_DISPATCH(&e), L"SizeHeight"), 10.0);
    VariantClear(&e);
    // A required argument left out.
    EXPECT_EQ(RawInvoke(layer, L"CreateEllipse2", 3, {R8(0.0), Omitted(), R8(5.0)}, &e), DISP_E_PARAMNOTOPTIONAL);
    VariantClear(&layerV);
}

TEST(StandinDispatch, RefusalsComeBackAsExceptionsWithAReason) {
    World w;
    IDispatch* s = w.Shape(w.rect);
    EXCEPINFO ei;
    ZeroMemory(&ei, sizeof ei);
    VARIANT r;
    // ei is zeroed first, so the three SysFreeString calls below only free strings the refusal
    // actually filled in; freeing a null BSTR does nothing.
    EXPECT_EQ(RawInvoke(s, L"Flip", DISPATCH_METHOD, {I4(7)}, &r, false, &ei), DISP_E_EXCEPTION);
    ASSERT_NE(ei.bstrDescription, nullptr);
    EXPECT_GT(SysStringLen(ei.bstrDescription), 0u);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrHelpFile);
    EXPECT_EQ(V_VT(&r), VT_EMPTY);

    // A test can make any member refuse, for one kind of call only.
    w.model->session().Refuse(L"leftx", DISPATCH_PROPERTYPUT, E_ACCESSDENIED);
    VARIANT v = R8(5.0);
    EXPECT_EQ(RawInvoke(s, L"LeftX", DISPATCH_PROPERTYPUT, {v}, nullptr, true), E_ACCESSDENIED);
    EXPECT_DOUBLE_EQ(Read(s, L"LeftX"), 10.0);
    // ... or only once some more calls have gone through.
    w.model->session().Refuse(L"Move", DISPATCH_METHOD, E_ACCESSDENIED, L"Shape", 2);
    for (HRESULT want : {S_OK, S_OK, E_ACCESSDENIED, E_ACCESSDENIED})
        EXPECT_EQ(RawInvoke(s, L"Move", DISPATCH_METHOD, {R8(1.0), R8(0.0)}, nullptr), want);
    EXPECT_DOUBLE_EQ(Read(s, L"LeftX"), 12.0);
    s->Release();
}

TEST(StandinDispatch, ObjectsOfDeletedShapesFailUntilAnUndoBringsThemBack) {
    World w;
    IDispatch* s = w.Shape(w.ellipse);
    // The Delete runs inside a command group, so a single Undo restores the shape.
    w.doc->BeginCommandGroup(L"delete");
    ASSERT_EQ(RawInvoke(s, L"Delete", DISPATCH_METHOD, {}, nullptr), S_OK);
    w.doc->EndCommandGroup();
    VARIANT r;
    // The object s outlives its shape. Any access then fails with DISP_E_EXCEPTION, and the same
    // object works again once Undo brings the shape back, reading LeftX 80.
    EXPECT_EQ(RawInvoke(s, L"LeftX", DISPATCH_PROPERTYGET, {}, &r), DISP_E_EXCEPTION);
    ASSERT_TRUE(w.doc->Undo());
    EXPECT_DOUBLE_EQ(Read(s, L"LeftX"), 80.0);
    s->Release();
}

TEST(StandinDispatch, EveryObjectHandedOutIsFreedWithItsLastReference) {
    World w;
    // Baselines are taken after World is built, so only objects made by the loop are counted
    // against them.
    const long baseline = standin::LiveObjectCount();
    const ULONG infoBaseline = standin::CurveRecordInfoRefs();
    IDispatch* c = w.Shape(w.curve);
    // Fifty rounds of walking from a curve down to a node, plus GetCurveInfo. Each VARIANT is
    // cleared, innermost first, so one reference leaked per round would leave the counts above
    // their baselines.
    for (int round = 0; round < 50; ++round) {
        VARIANT curve, subs, sp, segs, seg, node, x, info;
        ASSERT_EQ(RawInvoke(c, L"Curve", DISPATCH_PROPERTYGET, {}, &curve), S_OK);
        ASSERT_EQ(RawInvoke(V_DISPATCH(&curve), L"SubPaths", DISPATCH_PROPERTYGET, {}, &subs), S_OK);
        ASSERT_EQ(RawInvoke(V_DISPATCH(&subs), L"Item", 3, {I4(1)}, &sp), S_OK);
        ASSERT_EQ(RawInvoke(V_DISPATCH(&sp), L"Segments", DISPATCH_PROPERTYGET, {}, &segs), S_OK);
        ASSERT_EQ(RawInvoke(V_DISPATCH(&segs), L"Item", 3, {I4(2)}, &seg), S_OK);
        ASSERT_EQ(RawInvoke(V_DISPATCH(&seg), L"EndNode", DISPATCH_PROPERTYGET, {}, &node), S_OK);
        ASSERT_EQ(RawInvoke(V_DISPATCH(&node), L"PositionX", DISPATCH_PROPERTYGET, {}, &x), S_OK);
        EXPECT_DOUBLE_EQ(V_R8(&x), 80.0);
        ASSERT_EQ(RawInvoke(V_DISPATCH(&curve), L"GetCurveInfo", 3, {}, &info), S_OK);
        for (VARIANT* v : {&info, &x, &node, &seg, &segs, &sp, &subs, &curve}) VariantClear(v);
    }
    c->Release();
    EXPECT_EQ(standin::LiveObjectCount(), baseline);
    EXPECT_EQ(standin::CurveRecordInfoRefs(), infoBaseline);

    // AddRef and Release count; QueryInterface knows IDispatch and IUnknown only.
    IDispatch* s = w.Shape(w.rect);
    // A shape object comes back holding one reference, so AddRef returns 2.
    EXPECT_EQ(s->AddRef(), 2u);
    EXPECT_EQ(s->Release(), 1u);
    void* p = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IDispatch, &p), S_OK);
    // A successful QueryInterface added a reference; releasing it brings the count back to 1.
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(s->QueryInterface(IID_IStream, &p), E_NOINTERFACE);
    // A failed QueryInterface must null the out pointer.
    EXPECT_EQ(p, nullptr);
    // This is the last reference: Release returns 0 and frees the object.
    EXPECT_EQ(s->Release(), 0u);
}

// COM identity: every way to a document gives its one object while it is
// held, a document of the same name another one; the last release frees it.
TEST(StandinDispatch, ADocumentIsOneObjectHoweverItIsReached) {
    World w;
    // Returns the canonical IUnknown pointer only to compare identities. Releasing it at once is
    // fine because the VARIANT still holds the object.
    auto unknown = [](const VARIANT& v) {
        IUnknown* u = nullptr;
        EXPECT_EQ(V_DISPATCH(&v)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u)), S_OK);
        u->Release();
        return u;
    };
    VARIANT active, documents, item, again, twin;
    ASSERT_EQ(RawInvoke(w.app, L"ActiveDocument", DISPATCH_PROPERTYGET, {}, &active), S_OK);
    ASSERT_EQ(RawInvoke(w.app, L"Documents", DISPATCH_PROPERTYGET, {}, &documents), S_OK);
    ASSERT_EQ(RawInvoke(V_DISPATCH(&documents), L"Item", DISPATCH_PROPERTYGET, {I4(1)}, &item), S_OK);
    ASSERT_EQ(RawInvoke(w.app, L"ActiveDocument", DISPATCH_PROPERTYGET, {}, &again), S_OK);
    EXPECT_EQ(unknown(active), unknown(item));
    EXPECT_EQ(unknown(active), unknown(again));
    // A new document with the same name becomes active and must be a different object.
    w.model->NewDocument(w.doc->name);
    ASSERT_EQ(RawInvoke(w.app, L"ActiveDocument", DISPATCH_PROPERTYGET, {}, &twin), S_OK);
    EXPECT_NE(unknown(active), unknown(twin));
    const long alive = standin::LiveObjectCount();
    // item and again only drop extra references to the object that active still holds, so nothing
    // is freed.
    for (VARIANT* v : {&item, &again}) VariantClear(v);
    EXPECT_EQ(standin::LiveObjectCount(), alive);
    for (VARIANT* v : {&active, &twin, &documents}) VariantClear(v);
    // The three objects freed are the two documents and the Documents collection.
    EXPECT_EQ(standin::LiveObjectCount(), alive - 3);
}

// With fresh objects every read gives a new one; Index, the place among the
// open documents, still tells them apart, and a closed one gives none.
TEST(StandinDispatch, FreshDocumentObjectsDifferButKeepTheirPlace) {
    World w;
    w.model->session().options.freshDocumentObjects = true;
    VARIANT active, again, index;
    ASSERT_EQ(RawInvoke(w.app, L"ActiveDocument", DISPATCH_PROPERTYGET, {}, &active), S_OK);
    ASSERT_EQ(RawInvoke(w.app, L"ActiveDocument", DISPATCH_PROPERTYGET, {}, &again), S_OK);
    // With freshDocumentObjects, each read of ActiveDocument builds a new wrapper.
    EXPECT_NE(V_DISPATCH(&active), V_DISPATCH(&again));
    w.model->NewDocument(w.doc->name);
    for (VARIANT* v : {&active, &again}) {
        ASSERT_EQ(RawInvoke(V_DISPATCH(v), L"Index", DISPATCH_PROPERTYGET, {}, &index), S_OK);
        EXPECT_EQ(V_VT(&index), VT_I4);
        // Both wrappers still report place 1 after a second document opens.
        EXPECT_EQ(V_I4(&index), 1);
    }
    VariantClear(&again);
    ASSERT_EQ(RawInvoke(w.app, L"ActiveDocument", DISPATCH_PROPERTYGET, {}, &again), S_OK);
    ASSERT_EQ(RawInvoke(V_DISPATCH(&again), L"Index", DISPATCH_PROPERTYGET, {}, &index), S_OK);
    // The newly active document is the second one open.
    EXPECT_EQ(V_I4(&index), 2);
    w.model->Close(w.doc.get());
    // The wrapper of the closed document fails. The other's Index shifts down to 1, which shows
    // Index is computed on each read.
    EXPECT_NE(RawInvoke(V_DISPATCH(&active), L"Index", DISPATCH_PROPERTYGET, {}, &index), S_OK);
    ASSERT_EQ(RawInvoke(V_DISPATCH(&again), L"Index", DISPATCH_PROPERTYGET, {}, &index), S_OK);
    EXPECT_EQ(V_I4(&index), 1);
    for (VARIANT* v : {&active, &again}) VariantClear(v);
}

TEST(StandinDispatch, CollectionsAnswerTheDefaultMemberAsItem) {
    World w;
    VARIANT docs;
    ASSERT_EQ(RawInvoke(w.app, L"Documents", DISPATCH_PROPERTYGET, {}, &docs), S_OK);
    VARIANT one = I4(1);
    DISPPARAMS dp = {&one, nullptr, 1, 0};
    VARIANT doc;
    VariantInit(&doc);
    // DISPID_VALUE with one argument answers as Item(1).
    ASSERT_EQ(V_DISPATCH(&docs)->Invoke(DISPID_VALUE, IID_NULL, 0x400, DISPATCH_PROPERTYGET, &dp, &doc, nullptr, nullptr),
              S_OK);
    EXPECT_STREQ(standin::ClassNameOf(V_DISPATCH(&doc)), L"Document");
    VARIANT bad = I4(2);
    // dp is reused by pointing rgvarg at a new argument; index 2 with one document open gives
    // DISP_E_BADINDEX.
    dp.rgvarg = &bad;
    VARIANT none;
    VariantInit(&none);
    EXPECT_EQ(V_DISPATCH(&docs)->Invoke(DISPID_VALUE, IID_NULL, 0x400, DISPATCH_PROPERTYGET, &dp, &none, nullptr, nullptr),
              DISP_E_BADINDEX);
    VariantClear(&doc);
    VariantClear(&docs);
}

TEST(StandinDispatch, TheCallLogKeepsOrderArgumentsAndOutcomes) {
    World w;
    auto& log = w.model->session().log;
    // Cleared after World is built, so only the calls below are logged.
    log.Clear();
    VARIANT doc;
    ASSERT_EQ(RawInvoke(w.app, L"ActiveDocument", DISPATCH_PROPERTYGET, {}, &doc), S_OK);
    IDispatch* d = V_DISPATCH(&doc);
    ASSERT_EQ(RawInvoke(d, L"Unit", DISPATCH_PROPERTYPUT, {I4(10)}, nullptr, true), S_OK);
    VARIANT name;
    VariantInit(&name);
    V_VT(&name) = VT_BSTR;
    V_BSTR(&name) = SysAllocString(L"Shape Fill");
    ASSERT_EQ(RawInvoke(d, L"BeginCommandGroup", DISPATCH_METHOD, {name}, nullptr), S_OK);
    VariantClear(&name);
    ASSERT_EQ(RawInvoke(d, L"EndCommandGroup", DISPATCH_METHOD, {}, nullptr), S_OK);
    // A second EndCommandGroup with no group open fails. The log line carries the HRESULT as hex,
    // 0x80020009 being DISP_E_EXCEPTION.
    EXPECT_EQ(RawInvoke(d, L"EndCommandGroup", DISPATCH_METHOD, {}, nullptr), DISP_E_EXCEPTION);
    IDispatch* s = w.Shape(w.rect);
    // Arguments are logged in member order and in their own form: 1.5 and -2.
    ASSERT_EQ(RawInvoke(s, L"Move", DISPATCH_METHOD, {R8(1.5), I4(-2)}, nullptr), S_OK);
    s->Release();
    VariantClear(&doc);

    const std::vector<std::wstring> expected = {
        L"Application.ActiveDocument",
        L"Document.Unit = 10",
        L"Document.BeginCommandGroup(\"Shape Fill\")",
        L"Document.EndCommandGroup()",
        L"Document.EndCommandGroup() -> 0x80020009",
        L"Shape.Move(1.5, -2)",
    };
    EXPECT_EQ(log.Lines(), expected);
    // Count matches the name without regard to case, filters by kind, and counts the failed call
    // too.
    EXPECT_EQ(log.Count(L"endcommandgroup", standin::CallKind::Method), 2u);

    // Reads can be left out of the log.
    log.Clear();
    // With withGets off, property gets leave no record.
    log.withGets = false;
    VARIANT r;
    ASSERT_EQ(RawInvoke(w.app, L"Optimization", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_TRUE(log.Records().empty());
}

TEST(StandinDispatch, CurveInfoComesInTheFormTheSessionAsksFor) {
    World w;
    IDispatch* s = w.Shape(w.curve);
    VARIANT curve;
    ASSERT_EQ(RawInvoke(s, L"Curve", DISPATCH_PROPERTYGET, {}, &curve), S_OK);
    // The baseline is taken after Curve is fetched, so only GetCurveInfo calls are measured.
    const ULONG infoBaseline = standin::CurveRecordInfoRefs();
    struct FormCase {
        standin::CurveInfoForm form;
        VARTYPE vt;
        UINT dims;
        UINT elemSize;
    } forms[] = {
        {standin::CurveInfoForm::Direct, VT_ARRAY | VT_RECORD, 1, 32},
        {standin::CurveInfoForm::ByReference, VT_BYREF | VT_ARRAY | VT_RECORD, 1, 32},
        {standin::CurveInfoForm::TwoDimensions, VT_ARRAY | VT_RECORD, 2, 32},
        {standin::CurveInfoForm::WideElements, VT_ARRAY | VT_RECORD, 1, 40},
        {standin::CurveInfoForm::NotRecords, VT_ARRAY | VT_R8, 1, 8},
    };
    // The form is switched on the session before each call; the same Curve object answers in every
    // form.
    for (const FormCase& f : forms) {
        w.model->session().options.curveInfoForm = f.form;
        VARIANT r;
        ASSERT_EQ(RawInvoke(V_DISPATCH(&curve), L"GetCurveInfo", 3, {}, &r), S_OK);
        ASSERT_EQ(V_VT(&r), f.vt);
        // The by-reference form holds a SAFEARRAY**, which must be dereferenced.
        SAFEARRAY* psa = (V_VT(&r) & VT_BYREF) ? *V_ARRAYREF(&r) : V_ARRAY(&r);
        ASSERT_NE(psa, nullptr);
        EXPECT_EQ(SafeArrayGetDim(psa), f.dims);
        EXPECT_EQ(SafeArrayGetElemsize(psa), f.elemSize);
        LONG lb = -1, ub = -1;
        SafeArrayGetLBound(psa, 1, &lb);
        SafeArrayGetUBound(psa, 1, &ub);
        EXPECT_EQ(lb, 0);
        if (f.form != standin::CurveInfoForm::NotRecords) {
            EXPECT_EQ(ub, 7);  // 1 + 1 + 3 + 1 closed, 1 + 1 open
            // Record forms carry an IRecordInfo whose size must match the element size, 32 or 40.
            // The reference SafeArrayGetRecordInfo added is released.
            IRecordInfo* info = nullptr;
            ASSERT_EQ(SafeArrayGetRecordInfo(psa, &info), S_OK);
            ULONG size = 0;
            info->GetSize(&size);
            EXPECT_EQ(size, f.elemSize);
            info->Release();
        }
        VariantClear(&r);  // a no-op for the borrowed array, which the curve keeps
    }
    VariantClear(&curve);
    s->Release();
    // Once the curve and shape are released, the record-info references must be back at the
    // baseline.
    EXPECT_EQ(standin::CurveRecordInfoRefs(), infoBaseline);
}

TEST(StandinDispatch, TheMainWindowHandleComesInTheFormTheSessionAsksFor) {
    World w;
    VARIANT win;
    ASSERT_EQ(RawInvoke(w.app, L"AppWindow", DISPATCH_PROPERTYGET, {}, &win), S_OK);
    VARIANT h;
    w.model->session().options.handleForm = standin::HandleForm::Long;
    ASSERT_EQ(RawInvoke(V_DISPATCH(&win), L"Handle", DISPATCH_PROPERTYGET, {}, &h), S_OK);
    // The Long form gives VT_I4, and the value is the model's own window.
    ASSERT_EQ(V_VT(&h), VT_I4);
    EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(static_cast<LONG_PTR>(V_I4(&h)))));
    EXPECT_EQ(reinterpret_cast<HWND>(static_cast<LONG_PTR>(V_I4(&h))), w.model->Window());
    w.model->session().options.handleForm = standin::HandleForm::LongLong;
    ASSERT_EQ(RawInvoke(V_DISPATCH(&win), L"Handle", DISPATCH_PROPERTYGET, {}, &h), S_OK);
    // The LongLong form gives VT_I8 for the same window.
    ASSERT_EQ(V_VT(&h), VT_I8);
    EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(static_cast<LONG_PTR>(V_I8(&h)))));
    w.model->session().options.handleForm = standin::HandleForm::NotAWindow;
    // NotAWindow still succeeds, but the value names no window.
    ASSERT_EQ(RawInvoke(V_DISPATCH(&win), L"Handle", DISPATCH_PROPERTYGET, {}, &h), S_OK);
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(static_cast<LONG_PTR>(V_I4(&h)))));
    VariantClear(&win);
}

}  // namespace
