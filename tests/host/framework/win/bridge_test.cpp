// The automation bridge against a recording automation object of the
// test's own: what goes into each call (flags, locale, argument order, the
// named argument), what comes back on every failure, reference counts, the
// window handle forms and the curve record arrays.
#include "host/framework/win/bridge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/record_info.h"

namespace {

using namespace qkfw;

// One argument as the object received it, copied flat so that recording
// takes no reference and allocates no BSTR.
struct SeenArg {
    VARTYPE vt = VT_EMPTY;
    LONG l = 0;
    double d = 0.0;
    VARIANT_BOOL b = 0;
    std::wstring text;
    const void* ptr = nullptr;  // BSTR, object or array
};

struct SeenCall {
    std::wstring name;
    DISPID id = 0;
    WORD flags = 0;
    LCID lcid = 0;
    bool iidNull = false;
    std::vector<SeenArg> args;  // as received: last argument first
    std::vector<DISPID> named;
    bool namedArrayNull = true;
    bool wantsResult = false;
    bool asksExcepInfo = false;
    bool asksArgErr = false;
};

struct SeenLookup {
    std::wstring name;
    UINT count = 0;
    LCID lcid = 0;
    bool iidNull = false;
};

SeenArg Flatten(const VARIANT& v) {
    SeenArg a;
    a.vt = v.vt;
    switch (v.vt) {
        case VT_I4:
            a.l = v.lVal;
            break;
        case VT_R8:
            a.d = v.dblVal;
            break;
        case VT_BOOL:
            a.b = v.boolVal;
            break;
        case VT_BSTR:
            a.ptr = v.bstrVal;
            if (v.bstrVal) a.text.assign(v.bstrVal, SysStringLen(v.bstrVal));
            break;
        case VT_DISPATCH:
            a.ptr = v.pdispVal;
            break;
        default:
            if (v.vt & VT_ARRAY) a.ptr = v.parray;
            break;
    }
    return a;
}

// A real COM object implementing IDispatch: members by name, each with a
// canned result, an HRESULT or a handler; every lookup and call is logged.
// Lives on the test's stack: Release never deletes, refs() shows the count.
class RecordingDispatch final : public IDispatch {
public:
    using Handler = std::function<HRESULT(DISPPARAMS*, VARIANT*)>;

    // The object is meant to stay at one address for its whole life, because handlers, canned
    // results and the bridge all hold raw pointers to it. Copying is therefore deleted.
    RecordingDispatch() = default;
    RecordingDispatch(const RecordingDispatch&) = delete;
    RecordingDispatch& operator=(const RecordingDispatch&) = delete;
    // Clears each member's canned result. This frees copied BSTRs and releases object references
    // that VariantCopy took in SetObject or SetResult.
    ~RecordingDispatch() {
        for (auto& m : members_) VariantClear(&m.result);
    }

    // Canned results. The object keeps its own copy of value.
    void SetLong(const wchar_t* name, LONG v) {
        // A scalar VT_I4 owns nothing, so the local needs no VariantClear once SetResult has
        // copied it.
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_I4;
        x.lVal = v;
        SetResult(name, x);
    }
    void SetDouble(const wchar_t* name, double v) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_R8;
        x.dblVal = v;
        SetResult(name, x);
    }
    // The local BSTR is freed right after SetResult has made its own copy through VariantCopy. The
    // member's result therefore never shares the caller's string.
    void SetText(const wchar_t* name, const wchar_t* text) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_BSTR;
        x.bstrVal = SysAllocString(text);
        SetResult(name, x);
        VariantClear(&x);
    }
    // The local is deliberately not cleared: it holds no reference of its own, only the one
    // VariantCopy adds to the member's copy. While the canned result exists, obj->refs() is one
    // higher, so tests take their baselines after SetObject.
    void SetObject(const wchar_t* name, IDispatch* obj) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_DISPATCH;
        x.pdispVal = obj;
        SetResult(name, x);  // VariantCopy takes the object's reference
    }
    // Add either finds the existing member or appends one. Clearing first means replacing a result
    // releases the old BSTR or object instead of leaking it. const_cast is only there because
    // VariantCopy takes a non-const source.
    void SetResult(const wchar_t* name, const VARIANT& v) {
        Member& m = Add(name);
        VariantClear(&m.result);
        VariantCopy(&m.result, const_cast<VARIANT*>(&v));
    }
    // Only the HRESULT changes; any canned result or handler stays. A failed code makes Invoke
    // return it without touching the result. A handler, if set, still takes precedence.
    void SetHResult(const wchar_t* name, HRESULT hr) { Add(name).hr = hr; }
    // While a handler is set it alone decides the result and the HRESULT of every call to that
    // member. The canned result and hr are ignored, and there is no way to remove the handler.
    void On(const wchar_t* name, Handler h) { Add(name).handler = std::move(h); }

    // Invoke throws a C++ exception before logging anything. This lets tests check that no
    // exception leaves a bridge helper and that no reference leaks on that path.
    bool throwOnInvoke = false;
    // Makes GetIDsOfNames throw before the lookup is logged, so lookups() does not grow for the
    // throwing call.
    bool throwOnLookup = false;

    // Starts at 1 for the stack owner. Because Release never deletes, a count back at its baseline
    // is how tests show every AddRef was matched.
    ULONG refs() const { return refs_; }
    const std::vector<SeenCall>& calls() const { return calls_; }
    const std::vector<SeenLookup>& lookups() const { return lookups_; }
    // Empties only the two logs. Members, canned results, handlers and the reference count are
    // kept.
    void ClearLog() {
        calls_.clear();
        lookups_.clear();
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // Both IUnknown and IDispatch hand out the same pointer and take one reference per
        // successful query, which QueryDispatch's test counts.
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Neither method frees anything at zero; the object lives on the test's stack.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        // Reports no type information, so the bridge can only reach members through GetIDsOfNames.
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** ti) override {
        if (ti) *ti = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override {
        if (throwOnLookup) throw std::runtime_error("lookup");
        SeenLookup s;
        // Only the first name is kept, together with the count. The tests expect one name per
        // lookup.
        s.name = (names && count) ? names[0] : L"";
        s.count = count;
        s.lcid = lcid;
        s.iidNull = IsEqualIID(riid, IID_NULL);
        lookups_.push_back(s);
        // Each id is kFirstId plus the member's insertion index. For example, members added as
        // "Width" then "Count" get 1000 and 1001. The first unknown name marks its slot
        // DISPID_UNKNOWN and stops the loop, leaving any later slots unwritten.
        for (UINT i = 0; i < count; ++i) {
            auto it = byName_.find(names[i]);
            if (it == byName_.end()) {
                ids[i] = DISPID_UNKNOWN;
                return DISP_E_UNKNOWNNAME;
            }
            ids[i] = static_cast<DISPID>(kFirstId + it->second);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                                     UINT* argErr) override {
        // Throwing before the SeenCall is built means a throwing invoke leaves calls() unchanged.
        if (throwOnInvoke) throw std::runtime_error("invoke");
        SeenCall c;
        c.id = id;
        c.flags = flags;
        c.lcid = lcid;
        c.iidNull = IsEqualIID(riid, IID_NULL);
        c.wantsResult = result != nullptr;
        c.asksExcepInfo = excep != nullptr;
        c.asksArgErr = argErr != nullptr;
        // rgvarg is copied in its own order, so args[0] is the caller's last argument. A null
        // params leaves args and named empty and namedArrayNull true.
        if (params) {
            for (UINT i = 0; i < params->cArgs; ++i) c.args.push_back(Flatten(params->rgvarg[i]));
            c.namedArrayNull = params->rgdispidNamedArgs == nullptr;
            for (UINT i = 0; i < params->cNamedArgs; ++i) {
                c.named.push_back(params->rgdispidNamedArgs[i]);
            }
        }
        // A negative difference wraps to a huge size_t, so both checks together reject every id
        // outside the member table. This includes DISPID_VALUE (0) and the negative standard ids.
        const size_t index = static_cast<size_t>(id - kFirstId);
        if (id < kFirstId || index >= members_.size()) {
            // VariantChangeType asks an object result for its value.
            c.name = L"<value>";
            calls_.push_back(c);
            // Refusing the value request makes any object result impossible to coerce to a number
            // or text. The coercion test relies on this for its "Object" member.
            return DISP_E_MEMBERNOTFOUND;
        }
        Member& m = members_[index];
        c.name = m.name;
        calls_.push_back(c);
        // The call is logged before the handler runs. A handler that fails or writes an odd result
        // still leaves its call in calls().
        if (m.handler) return m.handler(params, result);
        // A failed hr returns before anything is written to result. A success code is returned
        // only after the canned value has been copied into a result the caller asked for.
        if (FAILED(m.hr)) return m.hr;
        if (result) VariantCopy(result, &m.result);
        return m.hr;
    }

    // Calls made on one member, in order.
    std::vector<SeenCall> CallsTo(const wchar_t* name) const {
        std::vector<SeenCall> out;
        for (const SeenCall& c : calls_) {
            if (c.name == name) out.push_back(c);
        }
        return out;
    }

private:
    // Starting the ids at 1000 keeps them clear of DISPID_VALUE (0) and the negative standard ids
    // such as DISPID_PROPERTYPUT and DISPID_UNKNOWN.
    static constexpr DISPID kFirstId = 1000;

    // One named member. Its VARIANT result is owned by the member and cleared by SetResult and by
    // the destructor.
    struct Member {
        std::wstring name;
        HRESULT hr = S_OK;
        VARIANT result;
        Handler handler;
    };

    // The returned reference points into members_. A later Add that grows the vector invalidates
    // it, so every caller uses it at once.
    Member& Add(const wchar_t* name) {
        auto it = byName_.find(name);
        if (it != byName_.end()) return members_[it->second];
        // The index is stored before emplace_back, so it equals the new element's position.
        byName_[name] = members_.size();
        members_.emplace_back();
        members_.back().name = name;
        // VariantInit makes a fresh member's result VT_EMPTY. A later VariantClear in SetResult or
        // the destructor is then harmless.
        VariantInit(&members_.back().result);
        return members_.back();
    }

    ULONG refs_ = 1;
    std::vector<Member> members_;
    // Name lookup is an exact, case-sensitive std::wstring comparison, so "width" would not find
    // "Width".
    std::map<std::wstring, size_t> byName_;
    std::vector<SeenCall> calls_;
    std::vector<SeenLookup> lookups_;
};

// An object that is no automation object.
class PlainUnknown final : public IUnknown {
public:
    // Only IUnknown is answered. A query for IDispatch returns E_NOINTERFACE without taking a
    // reference, which is what keeps unk.refs() at 1 in the tests.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    ULONG refs() const { return refs_; }

private:
    // The stack owner's reference; Release never deletes.
    ULONG refs_ = 1;
};

// Record descriptions of a chosen size, as the stand-in's curves carry them.
using TestRecordInfo = standin::ElementRecordInfo;
// {6E1F7A52-3C0B-4D2A-9B51-5A1C2D3E4F60}
constexpr GUID kTestRecordGuid = {0x6e1f7a52, 0x3c0b, 0x4d2a, {0x9b, 0x51, 0x5a, 0x1c, 0x2d, 0x3e, 0x4f, 0x60}};

// A record array of the given description, dimensions and lower bound,
// filled with the records (or with recognisable bytes when sizes differ).
SAFEARRAY* MakeRecordArray(TestRecordInfo& info, const std::vector<CurveInfoRecord>& recs,
                           UINT dims = 1, LONG lbound = 0) {
    // Two bounds are prepared. The second, with 2 elements, takes effect only when dims is 2.
    // lbound applies to the first bound only.
    SAFEARRAYBOUND b[2];
    b[0].cElements = static_cast<ULONG>(recs.size());
    b[0].lLbound = lbound;
    b[1].cElements = 2;
    b[1].lLbound = 0;
    // The array is described by the given record description. While the array lives it holds a
    // reference on the description, which is why tests compare info.Refs() before and after.
    SAFEARRAY* sa = SafeArrayCreateEx(VT_RECORD, dims, b, &info);
    if (!sa) return nullptr;
    // The element size comes from the description and may differ from sizeof(CurveInfoRecord), as
    // in the refused-size test.
    ULONG size = 0;
    info.GetSize(&size);
    void* data = nullptr;
    // With no records the array is still created, with zero elements, and is left unfilled.
    if (!recs.empty() && SUCCEEDED(SafeArrayAccessData(sa, &data))) {
        // Records are copied byte for byte only when the sizes agree and there is one dimension.
        // The readers then see exactly SampleRecords or the fixture's records.
        if (size == sizeof(CurveInfoRecord) && dims == 1) {
            std::memcpy(data, recs.data(), recs.size() * sizeof(CurveInfoRecord));
        } else {
            // The fill length is size × records × dimensions factor. For example, a size of 24
            // with 5 records in one dimension fills 120 bytes; two dimensions double it.
            std::memset(data, 0x5a, static_cast<size_t>(size) * recs.size() * (dims == 2 ? 2 : 1));
        }
        SafeArrayUnaccessData(sa);
    }
    return sa;
}

// Five records with fractional and negative coordinates and several element types, so a reordered,
// truncated or misaligned copy shows up in SameRecords.
std::vector<CurveInfoRecord> SampleRecords() {
    return {
        {1.5, -2.25, kCurveSubPathStart, 0, kCurveClosedFlag, 0},
        {3.0, 4.0, kCurveControlPoint, 0, 128, 0},
        {5.0, 6.0, kCurveControlPoint, 0, 128, 0},
        {7.0, 8.0, kCurveEndNode, 0, 132, 0},
        {9.125, -10.5, kCurveLinePoint, 0, 0, 0},
    };
}

// Compares x, y, elementType, flags and reserved with exact ==, which holds because records are
// copied bytewise. Any other member of the record is not compared.
bool SameRecords(const std::vector<CurveInfoRecord>& a, const std::vector<CurveInfoRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].elementType != b[i].elementType ||
            a[i].flags != b[i].flags || a[i].reserved != b[i].reserved) {
            return false;
        }
    }
    return true;
}

class AutomationBridge : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own single-threaded apartment, needed for SafeArray record
        // descriptions and CreateWindowExW.
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE, when the thread is already initialised, also counts as success and must be
        // balanced by CoUninitialize just the same.
        comInitialised_ = SUCCEEDED(hr);
    }
    void TearDown() override {
        if (comInitialised_) CoUninitialize();
    }

private:
    bool comInitialised_ = false;
};

// ---- the invoke step ------------------------------------------------------

TEST_F(AutomationBridge, LookupAndInvokeUseLocaleNullIidAndNoErrorInfo) {
    RecordingDispatch obj;
    obj.SetDouble(L"Width", 2.5);
    double w = 0.0;
    // "Width" holds a canned VT_R8 2.5, so the get succeeds without any coercion.
    ASSERT_TRUE(GetPropertyDouble(&obj, L"Width", w));
    EXPECT_EQ(w, 2.5);
    ASSERT_EQ(obj.lookups().size(), 1u);
    EXPECT_EQ(obj.lookups()[0].name, L"Width");
    EXPECT_EQ(obj.lookups()[0].count, 1u);
    // 0x400 is LOCALE_USER_DEFAULT; the bridge uses it both for the lookup and for the call.
    EXPECT_EQ(obj.lookups()[0].lcid, 0x400u);
    EXPECT_TRUE(obj.lookups()[0].iidNull);
    ASSERT_EQ(obj.calls().size(), 1u);
    const SeenCall& c = obj.calls()[0];
    EXPECT_EQ(c.flags, DISPATCH_PROPERTYGET);
    EXPECT_EQ(c.lcid, 0x400u);
    EXPECT_TRUE(c.iidNull);
    EXPECT_TRUE(c.wantsResult);
    // The bridge passes neither an EXCEPINFO nor an argument-error pointer to Invoke.
    EXPECT_FALSE(c.asksExcepInfo);
    EXPECT_FALSE(c.asksArgErr);
    EXPECT_TRUE(c.args.empty());
    EXPECT_TRUE(c.named.empty());
    EXPECT_TRUE(c.namedArrayNull);

    // No identifier cache: every call looks the name up again.
    for (int i = 0; i < 3; ++i) (void)GetPropertyDouble(&obj, L"Width", w);
    // One lookup from the first get plus three more makes four.
    EXPECT_EQ(obj.lookups().size(), 4u);
}

TEST_F(AutomationBridge, ArgumentsArriveLastFirst) {
    RecordingDispatch obj;
    obj.SetLong(L"Many", 0);
    // The inline block and the larger one built for long argument lists.
    for (UINT n : {1u, 4u, 16u, 17u, 40u}) {
        // Each size runs on the same object with a cleared log, so calls()[0] is always this
        // size's call.
        SCOPED_TRACE(n);
        obj.ClearLog();
        std::vector<VARIANT> args(n);
        for (UINT i = 0; i < n; ++i) {
            // The vector already value-initialises its VARIANTs; VariantInit then makes each one
            // explicitly VT_EMPTY before it is set to VT_I4.
            VariantInit(&args[i]);
            args[i].vt = VT_I4;
            args[i].lVal = static_cast<LONG>(i);
        }
        ScopedVariant result;
        // "Many" returns its canned VT_I4 0 into the scoped result, so the call reports S_OK.
        ASSERT_EQ(InvokeByName(&obj, L"Many", kInvokeMethod, args.data(), n, result.get()), S_OK);
        ASSERT_EQ(obj.calls().size(), 1u);
        const SeenCall& c = obj.calls()[0];
        ASSERT_EQ(c.args.size(), n);
        // For n = 4 the caller's values 0,1,2,3 arrive as 3,2,1,0.
        for (UINT i = 0; i < n; ++i) EXPECT_EQ(c.args[i].l, static_cast<LONG>(n - 1 - i));
        // The caller's array is left as it was.
        for (UINT i = 0; i < n; ++i) EXPECT_EQ(args[i].lVal, static_cast<LONG>(i));
    }

    // Mixed types through the argument list: Move(dx, dy)-like and a text.
    obj.ClearLog();
    RecordingDispatch other;
    {
        InvokeArgs a;
        // The builder appends in call order, so Double, given first, arrives last at args[4] and
        // the object at args[0].
        a.Double(1.25).Long(-7).Bool(true).Text(L"grp").Object(&other);
        ASSERT_TRUE(a.ok());
        // Passing nullptr for the result means Invoke receives no result pointer, checked below as
        // wantsResult false.
        EXPECT_EQ(InvokeByName(&obj, L"Many", kInvokeMethod, a, nullptr), S_OK);
    }
    const SeenCall& c = obj.calls().at(0);
    ASSERT_EQ(c.args.size(), 5u);
    EXPECT_EQ(c.args[0].vt, VT_DISPATCH);
    EXPECT_EQ(c.args[0].ptr, static_cast<const void*>(static_cast<IDispatch*>(&other)));
    EXPECT_EQ(c.args[1].vt, VT_BSTR);
    EXPECT_EQ(c.args[1].text, L"grp");
    EXPECT_EQ(c.args[2].vt, VT_BOOL);
    EXPECT_EQ(c.args[2].b, VARIANT_TRUE);
    EXPECT_EQ(c.args[3].vt, VT_I4);
    EXPECT_EQ(c.args[3].l, -7);
    EXPECT_EQ(c.args[4].vt, VT_R8);
    EXPECT_EQ(c.args[4].d, 1.25);
    EXPECT_FALSE(c.wantsResult);
    // An object lent as an argument gets no reference of its own.
    EXPECT_EQ(other.refs(), 1u);
}

TEST_F(AutomationBridge, NamedArgumentOnPutsOnly) {
    // value is the object later put into "O"; its reference count shows whether the bridge keeps a
    // reference after the put.
    RecordingDispatch obj;
    RecordingDispatch value;
    for (const wchar_t* n : {L"B", L"D", L"L", L"S", L"M", L"O", L"Item", L"ConvertUnits"}) {
        // Every member returns VT_I4 1, so each helper below reaches Invoke and each call is
        // logged in order.
        obj.SetLong(n, 1);
    }
    EXPECT_EQ(PutPropertyBool(&obj, L"B", false), S_OK);
    EXPECT_EQ(PutPropertyDouble(&obj, L"D", -0.5), S_OK);
    EXPECT_EQ(PutPropertyLong(&obj, L"L", 42), S_OK);
    EXPECT_EQ(PutPropertyString(&obj, L"S", L"mm"), S_OK);
    EXPECT_EQ(InvokeMethodWithText(&obj, L"M", L"Group name"), S_OK);
    // The call is still made and logged with flags 3. Only the VT_I4 result is refused, because it
    // is no object.
    EXPECT_FALSE(InvokeWithIndex(&obj, L"Item", 3));  // a number is no object
    double out = 0;
    // The canned VT_I4 1 coerces to a double, so the conversion succeeds.
    EXPECT_TRUE(InvokeConvertUnits(&obj, 1.0, 3, 4, out));
    {
        InvokeArgs a;
        // A put with three arguments: "de", given last, is the value and becomes the named
        // DISPID_PROPERTYPUT argument.
        a.Text(L"QKTools.Language").Long(0).Text(L"de");
        EXPECT_EQ(InvokeByName(&obj, L"Item", kInvokePut, a, nullptr), S_OK);
    }

    struct Expect {
        const wchar_t* name;
        WORD flags;
        bool named;
        bool wantsResult;
        VARTYPE firstArg;
    };
    // Flags 4 is DISPATCH_PROPERTYPUT, 1 DISPATCH_METHOD and 3 method or get. Only the four
    // property puts and the three-argument Item put carry the named argument.
    const Expect expect[] = {
        {L"B", 4, true, false, VT_BOOL},
        {L"D", 4, true, false, VT_R8},
        {L"L", 4, true, false, VT_I4},
        {L"S", 4, true, false, VT_BSTR},
        {L"M", 1, false, false, VT_BSTR},
        {L"Item", 3, false, true, VT_I4},
        {L"ConvertUnits", 1, false, true, VT_I4},
        {L"Item", 4, true, false, VT_BSTR},
    };
    // Eight calls, one per helper call above, in the same order.
    ASSERT_EQ(obj.calls().size(), std::size(expect));
    for (size_t i = 0; i < std::size(expect); ++i) {
        const SeenCall& c = obj.calls()[i];
        SCOPED_TRACE(testing::Message() << "call " << i);
        EXPECT_EQ(c.name, expect[i].name);
        EXPECT_EQ(c.flags, expect[i].flags);
        EXPECT_EQ(c.wantsResult, expect[i].wantsResult);
        // Every call in this table has at least one argument, so args[0] is the last one the
        // caller gave.
        ASSERT_FALSE(c.args.empty());
        EXPECT_EQ(c.args[0].vt, expect[i].firstArg);
        if (expect[i].named) {
            ASSERT_EQ(c.named.size(), 1u);
            EXPECT_EQ(c.named[0], DISPID_PROPERTYPUT);
        } else {
            EXPECT_TRUE(c.named.empty());
            EXPECT_TRUE(c.namedArrayNull);
        }
    }
    // The values themselves.
    EXPECT_EQ(obj.calls()[0].args[0].b, VARIANT_FALSE);
    EXPECT_EQ(obj.calls()[1].args[0].d, -0.5);
    EXPECT_EQ(obj.calls()[2].args[0].l, 42);
    EXPECT_EQ(obj.calls()[3].args[0].text, L"mm");
    EXPECT_EQ(obj.calls()[4].args[0].text, L"Group name");
    EXPECT_EQ(obj.calls()[5].args[0].l, 3);
    // The put of a three-argument Item: the value is the named one, element 0.
    const SeenCall& item = obj.calls()[7];
    ASSERT_EQ(item.args.size(), 3u);
    EXPECT_EQ(item.args[0].text, L"de");
    EXPECT_EQ(item.args[1].l, 0);
    EXPECT_EQ(item.args[2].text, L"QKTools.Language");
    // true arrives as VARIANT_TRUE (-1), not as 1.
    EXPECT_TRUE(PutPropertyBool(&obj, L"B", true) == S_OK &&
                obj.calls().back().args[0].b == VARIANT_TRUE);

    // An object value: by reference first, without the named argument...
    obj.ClearLog();
    // The first attempt is DISPATCH_PROPERTYPUTREF without a named argument; the canned VT_I4
    // result makes it succeed at once, so only one call is made.
    EXPECT_EQ(PutPropertyObject(&obj, L"O", &value), S_OK);
    ASSERT_EQ(obj.calls().size(), 1u);
    EXPECT_EQ(obj.calls()[0].flags, DISPATCH_PROPERTYPUTREF);
    EXPECT_TRUE(obj.calls()[0].named.empty());
    // ...and a plain put with it when that is refused.
    obj.ClearLog();
    // The handler refuses every call to "O", so the PUTREF attempt fails and the bridge retries
    // with a plain put. That second refusal is what PutPropertyObject returns.
    obj.On(L"O", [](DISPPARAMS*, VARIANT*) { return DISP_E_MEMBERNOTFOUND; });
    EXPECT_EQ(PutPropertyObject(&obj, L"O", &value), DISP_E_MEMBERNOTFOUND);
    ASSERT_EQ(obj.calls().size(), 2u);
    EXPECT_EQ(obj.calls()[1].flags, DISPATCH_PROPERTYPUT);
    ASSERT_EQ(obj.calls()[1].named.size(), 1u);
    EXPECT_EQ(obj.calls()[1].named[0], DISPID_PROPERTYPUT);
    EXPECT_EQ(obj.calls()[1].args.at(0).ptr,
              static_cast<const void*>(static_cast<IDispatch*>(&value)));
    // After both attempts the value object holds no extra reference from the bridge.
    EXPECT_EQ(value.refs(), 1u);
}

TEST_F(AutomationBridge, LookupAndInvokeFailuresComeBackUnchanged) {
    RecordingDispatch obj;
    obj.SetHResult(L"Refuses", DISP_E_TYPEMISMATCH);
    ScopedVariant r;
    // The failed lookup stops before Invoke, so no call is logged and the result stays VT_EMPTY.
    EXPECT_EQ(InvokeByName(&obj, L"Missing", kInvokeGet, nullptr, 0, r.get()), DISP_E_UNKNOWNNAME);
    EXPECT_TRUE(obj.calls().empty());
    EXPECT_EQ(r->vt, VT_EMPTY);
    // The canned failure comes straight from Invoke and is returned as it is.
    EXPECT_EQ(InvokeByName(&obj, L"Refuses", kInvokeGet, nullptr, 0, r.get()), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(PutPropertyLong(&obj, L"Missing", 1), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(PutPropertyLong(&obj, L"Refuses", 1), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(InvokeMethodWithText(&obj, L"Missing", L"x"), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(InvokeMethodWithText(&obj, L"Refuses", L"x"), DISP_E_TYPEMISMATCH);
    // A null object gives E_POINTER without writing to the result.
    EXPECT_EQ(InvokeByName(nullptr, L"Any", kInvokeGet, nullptr, 0, r.get()), E_POINTER);
    EXPECT_EQ(r->vt, VT_EMPTY);

    // A full argument list is refused before anything is called.
    InvokeArgs a;
    // One argument more than kMaxArgs overflows the builder, after which ok() reports false.
    for (UINT i = 0; i <= InvokeArgs::kMaxArgs; ++i) a.Long(1);
    EXPECT_FALSE(a.ok());
    obj.ClearLog();
    obj.SetLong(L"Many", 0);
    // The overflowing builder makes InvokeByName fail before any Invoke reaches the object.
    EXPECT_TRUE(FAILED(InvokeByName(&obj, L"Many", kInvokeMethod, a, nullptr)));
    EXPECT_TRUE(obj.calls().empty());
}

TEST_F(AutomationBridge, NoExceptionLeavesTheBridge) {
    RecordingDispatch obj;
    obj.SetLong(L"Count", 3);
    // "Child" returns obj itself, so the canned result holds one reference on obj. base is taken
    // after that.
    obj.SetObject(L"Child", &obj);
    const ULONG base = obj.refs();
    // In the first round every lookup throws. In the second every lookup succeeds and every invoke
    // throws.
    for (bool lookup : {true, false}) {
        obj.throwOnLookup = lookup;
        obj.throwOnInvoke = !lookup;
        int n = 9;
        double d = 9.0;
        EXPECT_FALSE(GetPropertyLong(&obj, L"Count", n));
        // Outputs keep their preset values when the call throws.
        EXPECT_EQ(n, 9);
        EXPECT_FALSE(GetPropertyDouble(&obj, L"Count", d));
        EXPECT_EQ(GetPropertyString(&obj, L"Count"), L"");
        EXPECT_FALSE(GetPropertyObject(&obj, L"Child"));
        EXPECT_FALSE(InvokeWithIndex(&obj, L"Child", 1));
        EXPECT_EQ(GetCountProperty(&obj), 0);
        EXPECT_TRUE(FAILED(PutPropertyString(&obj, L"Count", L"x")));
        EXPECT_TRUE(FAILED(InvokeMethodWithText(&obj, L"Count", L"x")));
        EXPECT_FALSE(InvokeConvertUnits(&obj, 1.0, 1, 2, d));
        EXPECT_EQ(GetAppWindowHandle(&obj), nullptr);
        int r = 0, g = 0, b = 0;
        EXPECT_FALSE(ColorToRgb(&obj, &obj, r, g, b));
        std::vector<CurveInfoRecord> recs;
        EXPECT_FALSE(GetCurveRecords(&obj, recs));
        EXPECT_TRUE(FAILED(PutCurveRecords(&obj, SampleRecords())));
    }
    obj.throwOnLookup = obj.throwOnInvoke = false;
    // Back at base means no helper kept a reference on either throwing path.
    EXPECT_EQ(obj.refs(), base);
}

// ---- what every helper gives for a missing object ---------------------------

TEST_F(AutomationBridge, NullObjectResultsOfEveryHelper) {
    // The outputs start at recognisable values so the checks below can show the helpers leave them
    // untouched.
    const double d0 = 3.5;
    const int i0 = 17;
    double d = d0;
    int i = i0;
    EXPECT_FALSE(GetPropertyDouble(nullptr, L"X", d));
    EXPECT_FALSE(GetPropertyLong(nullptr, L"X", i));
    EXPECT_EQ(d, d0);
    EXPECT_EQ(i, i0);
    EXPECT_EQ(GetPropertyString(nullptr, L"X"), L"");
    EXPECT_FALSE(GetPropertyObject(nullptr, L"X"));
    EXPECT_FALSE(InvokeWithIndex(nullptr, L"Item", 1));
    EXPECT_EQ(PutPropertyBool(nullptr, L"X", true), E_POINTER);
    EXPECT_EQ(PutPropertyDouble(nullptr, L"X", 1.0), E_POINTER);
    EXPECT_EQ(PutPropertyLong(nullptr, L"X", 1), E_POINTER);
    EXPECT_EQ(PutPropertyString(nullptr, L"X", L"t"), E_POINTER);
    EXPECT_EQ(PutPropertyObject(nullptr, L"X", nullptr), E_POINTER);
    EXPECT_EQ(InvokeMethodWithText(nullptr, L"BeginCommandGroup", L"t"), E_POINTER);
    // Pins the numeric HRESULT returned for a null object.
    EXPECT_EQ(static_cast<unsigned long>(E_POINTER), 0x80004003ul);
    EXPECT_FALSE(QueryDispatch(nullptr));
    EXPECT_EQ(GetCountProperty(nullptr), 0);
    EXPECT_FALSE(InvokeConvertUnits(nullptr, 1.0, 1, 2, d));
    EXPECT_EQ(d, d0);
    EXPECT_EQ(GetAppWindowHandle(nullptr), nullptr);
    EXPECT_FALSE(InvokeForObject(nullptr, L"Duplicate", kInvokeMethodOrGet, nullptr, 0));
    EXPECT_EQ(InvokeByName(nullptr, L"X", kInvokeGet, nullptr, 0, nullptr), E_POINTER);

    RecordingDispatch color;
    int r = 1, g = 2, b = 3;
    // A null application or a null colour both fail before anything is looked up on the colour,
    // and r, g, b keep their values.
    EXPECT_FALSE(ColorToRgb(nullptr, &color, r, g, b));
    EXPECT_FALSE(ColorToRgb(&color, nullptr, r, g, b));
    EXPECT_TRUE(r == 1 && g == 2 && b == 3);
    EXPECT_TRUE(color.calls().empty() && color.lookups().empty());

    std::vector<CurveInfoRecord> recs = SampleRecords();
    EXPECT_FALSE(GetCurveRecords(nullptr, recs));
    // The refused read leaves the five preset records in place.
    EXPECT_EQ(recs.size(), SampleRecords().size());
    EXPECT_EQ(GetCurveRecordInfo(nullptr), nullptr);
    EXPECT_EQ(PutCurveRecords(nullptr, recs), E_POINTER);
    // Without a description no array is built, whatever the records.
    EXPECT_EQ(CreateCurveRecordArray(nullptr, recs.data(), recs.size()), nullptr);
    EXPECT_EQ(PutCurveRecordArray(nullptr, nullptr, 0), E_POINTER);
}

// Members that exist but hand back no object, or something else.
TEST_F(AutomationBridge, OnlyANonNullDispatchCountsAsAnObject) {
    RecordingDispatch obj;
    RecordingDispatch child;
    PlainUnknown unk;
    // One VARIANT is reused for two canned results; SetResult copies each, so changing v
    // afterwards does not alter the first.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = nullptr;
    obj.SetResult(L"NullObject", v);
    v.vt = VT_UNKNOWN;
    v.punkVal = &unk;
    // The copy of a VT_UNKNOWN result takes a reference on unk, so unkBase is read after this.
    obj.SetResult(L"Unknown", v);
    obj.SetLong(L"Number", 5);
    obj.SetText(L"Text", L"ActiveDocument");
    IDispatch* childPtr = &child;
    // Returns a by-reference dispatch pointing at the local pointer. The bridge is expected to
    // refuse this form and take no reference on child.
    obj.On(L"ByRef", [&childPtr](DISPPARAMS*, VARIANT* r) {
        if (r) {
            r->vt = VT_DISPATCH | VT_BYREF;
            r->ppdispVal = &childPtr;
        }
        return S_OK;
    });
    obj.SetObject(L"Real", &child);
    // Baselines are read after the canned results, since "Real" already holds one reference on
    // child.
    const ULONG childBase = child.refs();
    const ULONG unkBase = unk.refs();

    for (const wchar_t* name :
         {L"NullObject", L"Unknown", L"Number", L"Text", L"ByRef", L"Missing"}) {
        SCOPED_TRACE(testing::Message() << std::string(name, name + wcslen(name)));
        EXPECT_FALSE(GetPropertyObject(&obj, name));
        EXPECT_FALSE(InvokeWithIndex(&obj, name, 1));
        EXPECT_FALSE(InvokeForObject(&obj, name, kInvokeMethodOrGet, nullptr, 0));
    }
    // None of the refused forms left a reference behind.
    EXPECT_EQ(child.refs(), childBase);
    EXPECT_EQ(unk.refs(), unkBase);

    DispatchRef got = GetPropertyObject(&obj, L"Real");
    ASSERT_TRUE(got);
    EXPECT_EQ(got.get(), static_cast<IDispatch*>(&child));
    // The canned result's reference is part of childBase; the returned DispatchRef adds exactly
    // one.
    EXPECT_EQ(child.refs(), childBase + 1);  // the caller holds exactly one
    got.reset();
    EXPECT_EQ(child.refs(), childBase);

    // The index goes over as one VT_I4, flags 3.
    obj.ClearLog();
    // "Real" returns the child for any index, so a non-null item confirms the call's result was
    // used.
    DispatchRef item = InvokeWithIndex(&obj, L"Real", 7);
    ASSERT_TRUE(item);
    ASSERT_EQ(obj.calls().size(), 1u);
    EXPECT_EQ(obj.calls()[0].flags, kInvokeMethodOrGet);
    ASSERT_EQ(obj.calls()[0].args.size(), 1u);
    EXPECT_EQ(obj.calls()[0].args[0].vt, VT_I4);
    EXPECT_EQ(obj.calls()[0].args[0].l, 7);
}

// ---- coercion -------------------------------------------------------------

TEST_F(AutomationBridge, CoercionOfPlainResults) {
    RecordingDispatch obj;
    obj.SetText(L"TextNumber", L"12");
    obj.SetText(L"NotANumber", L"twelve");
    obj.SetDouble(L"Real", 2.75);
    obj.SetLong(L"Whole", -4);
    obj.SetDouble(L"Huge", 1e20);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_TRUE;
    obj.SetResult(L"Flag", v);
    v.vt = VT_NULL;
    obj.SetResult(L"Null", v);
    // A VT_BSTR with a null pointer, copied as it is, is read back as an empty string below.
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    obj.SetResult(L"NullText", v);
    RecordingDispatch inner;
    obj.SetObject(L"Object", &inner);

    double d = 0;
    int i = 0;
    EXPECT_TRUE(GetPropertyDouble(&obj, L"TextNumber", d));
    EXPECT_EQ(d, 12.0);
    EXPECT_TRUE(GetPropertyLong(&obj, L"Real", i));
    // 2.75 becomes 3 through VariantChangeType's rounding.
    EXPECT_EQ(i, 3);  // rounded as the system rounds
    EXPECT_TRUE(GetPropertyDouble(&obj, L"Whole", d));
    EXPECT_EQ(d, -4.0);
    EXPECT_TRUE(GetPropertyLong(&obj, L"Flag", i));
    // VARIANT_TRUE converts to the integer -1.
    EXPECT_EQ(i, -1);
    // A VT_I4 -4 is coerced to the text "-4".
    EXPECT_EQ(GetPropertyString(&obj, L"Whole"), L"-4");
    EXPECT_EQ(GetPropertyString(&obj, L"TextNumber"), L"12");
    EXPECT_EQ(GetPropertyString(&obj, L"NullText"), L"");

    // What cannot be coerced leaves the output exactly as it was.
    for (const wchar_t* name : {L"NotANumber", L"Null", L"Object", L"Missing"}) {
        SCOPED_TRACE(testing::Message() << std::string(name, name + wcslen(name)));
        double dd = 123.25;
        int ii = 77;
        EXPECT_FALSE(GetPropertyDouble(&obj, name, dd));
        EXPECT_FALSE(GetPropertyLong(&obj, name, ii));
        EXPECT_EQ(dd, 123.25);
        EXPECT_EQ(ii, 77);
    }
    int ii = 77;
    // 1e20 is far beyond a LONG, so the conversion fails and ii keeps 77.
    EXPECT_FALSE(GetPropertyLong(&obj, L"Huge", ii));  // overflows a 32-bit int
    EXPECT_EQ(ii, 77);
    // VT_NULL as text gives an empty string, as does an unknown name.
    EXPECT_EQ(GetPropertyString(&obj, L"Null"), L"");
    EXPECT_EQ(GetPropertyString(&obj, L"Missing"), L"");

    // Unit conversion: three arguments, method, result coerced to double.
    obj.ClearLog();
    // The result is a text, so the bridge must coerce "25.4" to a double.
    obj.SetText(L"ConvertUnits", L"25.4");
    double out = -1;
    EXPECT_TRUE(InvokeConvertUnits(&obj, 1.0, 1, 3, out));
    EXPECT_EQ(out, 25.4);
    const SeenCall& c = obj.calls().at(0);
    EXPECT_EQ(c.flags, kInvokeMethod);
    ASSERT_EQ(c.args.size(), 3u);
    // Received last argument first: args[0] is the target unit 3, args[1] the source unit 1 and
    // args[2] the value 1.0.
    EXPECT_TRUE(c.args[0].vt == VT_I4 && c.args[0].l == 3);
    EXPECT_TRUE(c.args[1].vt == VT_I4 && c.args[1].l == 1);
    EXPECT_TRUE(c.args[2].vt == VT_R8 && c.args[2].d == 1.0);
    // A text that is no number makes the conversion fail, and out keeps -1.
    obj.SetText(L"ConvertUnits", L"inches");
    out = -1;
    EXPECT_FALSE(InvokeConvertUnits(&obj, 1.0, 1, 3, out));
    EXPECT_EQ(out, -1);
    // The canned "inches" text stays in place, but the failed HRESULT now returns before any
    // result is copied.
    obj.SetHResult(L"ConvertUnits", E_FAIL);
    EXPECT_FALSE(InvokeConvertUnits(&obj, 1.0, 1, 3, out));
    EXPECT_EQ(out, -1);

    // Count of a collection: TryGetCount tells a refusal from no items.
    obj.SetLong(L"Count", 5);
    EXPECT_EQ(GetCountProperty(&obj), 5);
    EXPECT_EQ(TryGetCount(&obj), 5);
    // Zero is a valid count, so TryGetCount reports 0, not nullopt.
    obj.SetLong(L"Count", 0);
    EXPECT_EQ(TryGetCount(&obj), 0);
    // A negative count is refused by TryGetCount, and GetCountProperty turns the refusal into 0.
    obj.SetLong(L"Count", -3);
    EXPECT_EQ(TryGetCount(&obj), std::nullopt);
    EXPECT_EQ(GetCountProperty(&obj), 0);
    obj.SetText(L"Count", L"seven");
    EXPECT_EQ(GetCountProperty(&obj), 0);
    EXPECT_EQ(TryGetCount(&obj), std::nullopt);
    obj.SetHResult(L"Count", E_FAIL);
    EXPECT_EQ(TryGetCount(&obj), std::nullopt);
    // An object with no "Count" member fails the lookup, which gives 0 and nullopt.
    RecordingDispatch empty;
    EXPECT_EQ(GetCountProperty(&empty), 0);
    EXPECT_EQ(TryGetCount(&empty), std::nullopt);
    EXPECT_EQ(TryGetCount(nullptr), std::nullopt);
}

// ---- references -----------------------------------------------------------

TEST_F(AutomationBridge, DispatchRefCountsReferences) {
    RecordingDispatch obj;
    {
        // Retain adds one reference to the stack owner's one: 1 becomes 2.
        DispatchRef a = DispatchRef::Retain(&obj);
        EXPECT_EQ(obj.refs(), 2u);
        DispatchRef b = a;  // copy adds
        EXPECT_EQ(obj.refs(), 3u);
        DispatchRef c = std::move(a);  // move transfers
        EXPECT_EQ(obj.refs(), 3u);
        EXPECT_FALSE(a);
        // Assigning a ref to the same object leaves the count at 3 once its AddRef and Release
        // have balanced.
        b = c;  // same object: no change in the end
        EXPECT_EQ(obj.refs(), 3u);
        // Self-assignment must not release the only reference b holds.
        b = b;
        EXPECT_EQ(obj.refs(), 3u);
        // Move-assignment releases b's old reference and takes c's without an AddRef: 3 becomes 2.
        b = std::move(c);
        EXPECT_EQ(obj.refs(), 2u);
        // detach hands out the raw pointer together with b's reference and does no Release, so the
        // count stays at 2.
        IDispatch* raw = b.detach();
        EXPECT_FALSE(b);
        EXPECT_EQ(obj.refs(), 2u);
        DispatchRef d = DispatchRef::Adopt(raw);  // takes it back without AddRef
        EXPECT_EQ(obj.refs(), 2u);
        // Ten copies add ten references: 2 becomes 12.
        std::vector<DispatchRef> many(10, d);
        EXPECT_EQ(obj.refs(), 12u);
    }
    // Leaving the scope releases every ref, down to the stack owner's one.
    EXPECT_EQ(obj.refs(), 1u);
    // Retaining nullptr gives an empty ref.
    EXPECT_FALSE(DispatchRef::Retain(nullptr));
}

TEST_F(AutomationBridge, QueryDispatch) {
    RecordingDispatch obj;
    PlainUnknown unk;
    {
        // The returned ref carries the reference QueryInterface took, so the count becomes 2.
        DispatchRef d = QueryDispatch(static_cast<IUnknown*>(&obj));
        ASSERT_TRUE(d);
        EXPECT_EQ(d.get(), static_cast<IDispatch*>(&obj));
        EXPECT_EQ(obj.refs(), 2u);
    }
    EXPECT_EQ(obj.refs(), 1u);
    // unk answers no IDispatch; the failed query leaves its count at 1.
    EXPECT_FALSE(QueryDispatch(&unk));
    EXPECT_EQ(unk.refs(), 1u);
}

// Many calls of every kind, then every count is back where it started.
TEST_F(AutomationBridge, ReferenceCountsBackAtBaselineAfterManyCalls) {
    RecordingDispatch app;
    RecordingDispatch doc;
    RecordingDispatch window;
    RecordingDispatch temp;
    RecordingDispatch color;
    // The description has the record's own size, so reads and writes through curve succeed on each
    // iteration.
    TestRecordInfo info(sizeof(CurveInfoRecord), kTestRecordGuid, L"CurveElement");
    RecordingDispatch curve;

    app.SetObject(L"ActiveDocument", &doc);
    app.SetObject(L"AppWindow", &window);
    app.SetObject(L"CreateRGBColor", &temp);
    // "Item" returns the document, so InvokeWithIndex yields a second ref to doc.
    app.SetObject(L"Item", &doc);
    app.SetDouble(L"ConvertUnits", 10.0);
    doc.SetLong(L"Count", 2);
    doc.SetText(L"Name", L"Drawing 1");
    // A zero handle names no window; the helper still reads AppWindow and Handle and must release
    // both on that failing path.
    window.SetLong(L"Handle", 0);
    temp.SetHResult(L"CopyAssign", S_OK);
    temp.SetHResult(L"ConvertToRGB", S_OK);
    temp.SetLong(L"RGBRed", 1);
    temp.SetLong(L"RGBGreen", 2);
    temp.SetLong(L"RGBBlue", 3);
    // Each call builds a fresh array, which holds a reference on info until the bridge clears the
    // result.
    curve.On(L"GetCurveInfo", [&info](DISPPARAMS*, VARIANT* r) {
        if (!r) return E_POINTER;
        r->vt = kRecordArrayType;
        r->parray = MakeRecordArray(info, SampleRecords());
        return r->parray ? S_OK : E_OUTOFMEMORY;
    });
    curve.SetHResult(L"PutCurveInfo", S_OK);

    // Baselines come after setup, since the canned object results already hold references.
    const ULONG base[] = {app.refs(),   doc.refs(),  window.refs(), temp.refs(),
                          color.refs(), info.Refs(), curve.refs()};
    // With 2000 repeats, any reference kept per call shows up as a count change.
    for (int k = 0; k < 2000; ++k) {
        DispatchRef d = GetPropertyObject(&app, L"ActiveDocument");
        DispatchRef e = InvokeWithIndex(&app, L"Item", 1);
        DispatchRef f = d;
        int n = GetCountProperty(d.get());
        std::wstring name = GetPropertyString(d.get(), L"Name");
        double mm = 0;
        (void)InvokeConvertUnits(&app, 1.0, 1, 2, mm);
        (void)GetAppWindowHandle(&app);
        // ColorToRgb writes these only on success; here temp supplies 1, 2 and 3.
        int r, g, b;
        (void)ColorToRgb(&app, &color, r, g, b);
        (void)PutPropertyString(d.get(), L"Name", L"x");
        (void)InvokeMethodWithText(d.get(), L"Name", L"y");
        std::vector<CurveInfoRecord> recs;
        (void)GetCurveRecords(&curve, recs);
        (void)PutCurveRecords(&curve, recs);
        // The returned description carries a reference the caller must release.
        IRecordInfo* ri = GetCurveRecordInfo(&curve);
        if (ri) ri->Release();
        // Confirms the calls did real work, so the balanced counts are not just the result of
        // calls that failed early.
        ASSERT_TRUE(n == 2 && name == L"Drawing 1" && recs.size() == 5);
    }
    const ULONG now[] = {app.refs(),   doc.refs(),  window.refs(), temp.refs(),
                         color.refs(), info.Refs(), curve.refs()};
    for (size_t i = 0; i < std::size(base); ++i) EXPECT_EQ(now[i], base[i]) << "object " << i;
}

// Text arguments are freed after every call, whatever its outcome: freed
// strings are handed out again, leaked ones never are.
TEST_F(AutomationBridge, TextArgumentsFreedOnEveryPath) {
    RecordingDispatch obj;
    std::set<const void*> seen;
    // Records the address of every text argument that reaches "Name", so repeated addresses show
    // freed strings being handed out again.
    obj.On(L"Name", [&seen](DISPPARAMS* p, VARIANT*) {
        if (p && p->cArgs == 1 && p->rgvarg[0].vt == VT_BSTR) seen.insert(p->rgvarg[0].bstrVal);
        return S_OK;
    });
    obj.On(L"Refuses", [](DISPPARAMS*, VARIANT*) { return E_FAIL; });
    // 200 characters keep each string the same size, so a freed one can be reused for the next.
    const std::wstring text(200, L'q');
    for (int k = 0; k < 2000; ++k) {
        (void)PutPropertyString(&obj, L"Missing", text.c_str());  // lookup fails
        (void)InvokeMethodWithText(&obj, L"Missing", text.c_str());
        (void)PutPropertyString(&obj, L"Refuses", text.c_str());  // call fails
        (void)InvokeMethodWithText(&obj, L"Refuses", text.c_str());
        {
            InvokeArgs a;
            // Two text arguments go to a member that fails the lookup; both must still be freed.
            a.Text(text.c_str()).Text(text.c_str());
            (void)InvokeByName(&obj, L"Missing", kInvokeMethod, a, nullptr);
        }
        (void)PutPropertyString(&obj, L"Name", text.c_str());  // succeeds
        (void)InvokeMethodWithText(&obj, L"Name", text.c_str());
    }
    // 2000 rounds with two recorded calls each would give 4000 distinct addresses if every string
    // leaked.
    EXPECT_LT(seen.size(), 100u);
}

// ---- window handle ---------------------------------------------------------

TEST_F(AutomationBridge, AppWindowHandleForms) {
    // A real window is needed because GetAppWindowHandle accepts only values that name a live
    // window.
    HWND wnd = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(wnd, nullptr) << "needs a display";
    const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(wnd);

    RecordingDispatch app;
    RecordingDispatch appWindow;
    app.SetObject(L"AppWindow", &appWindow);
    const ULONG windowBase = appWindow.refs();

    // Sets "Handle" to the given type, then reads it back through the bridge. VT_EMPTY leaves the
    // value empty.
    auto handleAs = [&](VARTYPE vt, LONGLONG value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        if (vt == VT_I8) {
            v.llVal = value;
        } else if (vt == VT_I4) {
            v.lVal = static_cast<LONG>(value);
        } else if (vt == VT_R8) {
            v.dblVal = static_cast<double>(value);
        }
        appWindow.SetResult(L"Handle", v);
        return GetAppWindowHandle(&app);
    };

    // 64-bit value: taken unchanged.
    EXPECT_EQ(handleAs(VT_I8, static_cast<LONGLONG>(raw)), wnd);
    // 32-bit value: sign-extended. A handle whose high word is 0xFFFF names
    // the same window; as a 32-bit value it is negative.
    const LONG negative = static_cast<LONG>(0xFFFF0000u | (raw & 0xFFFFu));
    ASSERT_LT(negative, 0);
    // Casting through intptr_t sign-extends to pointer width, which gives the form a VT_I4 value
    // must produce.
    const HWND extended = reinterpret_cast<HWND>(static_cast<std::intptr_t>(negative));
    ASSERT_TRUE(IsWindow(extended));
    EXPECT_EQ(handleAs(VT_I4, negative), extended);
    EXPECT_EQ(handleAs(VT_I4, static_cast<LONG>(raw)), wnd);
    // A VT_I8 carrying the sign-extended form keeps every bit of it.
    EXPECT_EQ(handleAs(VT_I8, static_cast<LONGLONG>(negative)), extended);
    // Other types are coerced to a 32-bit value first.
    EXPECT_EQ(handleAs(VT_R8, static_cast<LONGLONG>(raw)), wnd);

    // No window behind the value.
    EXPECT_EQ(handleAs(VT_I8, 0), nullptr);
    EXPECT_EQ(handleAs(VT_I4, 0), nullptr);
    EXPECT_EQ(handleAs(VT_I4, 12345), nullptr);
    // A large 64-bit value that names no window is refused.
    EXPECT_EQ(handleAs(VT_I8, 0x7000000012345LL), nullptr);
    EXPECT_EQ(handleAs(VT_EMPTY, 0), nullptr);
    // A text that cannot be coerced gives no handle.
    appWindow.SetText(L"Handle", L"window");
    EXPECT_EQ(GetAppWindowHandle(&app), nullptr);
    appWindow.SetHResult(L"Handle", E_FAIL);
    EXPECT_EQ(GetAppWindowHandle(&app), nullptr);
    // Every failing read above released the AppWindow object again.
    EXPECT_EQ(appWindow.refs(), windowBase);  // released on every path

    // AppWindow must be an object.
    RecordingDispatch noWindow;
    // AppWindow as a number, not an object, gives no handle. A missing member does the same.
    noWindow.SetLong(L"AppWindow", static_cast<LONG>(raw));
    EXPECT_EQ(GetAppWindowHandle(&noWindow), nullptr);
    RecordingDispatch nothing;
    EXPECT_EQ(GetAppWindowHandle(&nothing), nullptr);

    // Both reads are property gets with no arguments.
    RecordingDispatch app2;
    RecordingDispatch win2;
    app2.SetObject(L"AppWindow", &win2);
    win2.SetLong(L"Handle", static_cast<LONG>(raw));
    EXPECT_EQ(GetAppWindowHandle(&app2), wnd);
    // One property get with no arguments on each object.
    ASSERT_EQ(app2.calls().size(), 1u);
    ASSERT_EQ(win2.calls().size(), 1u);
    EXPECT_EQ(app2.calls()[0].flags, kInvokeGet);
    EXPECT_EQ(win2.calls()[0].flags, kInvokeGet);
    EXPECT_EQ(win2.calls()[0].name, L"Handle");

    DestroyWindow(wnd);
    // Once the window is destroyed, the same value is refused.
    EXPECT_EQ(handleAs(VT_I8, static_cast<LONGLONG>(raw)), nullptr);
}

// ---- colour ---------------------------------------------------------------

TEST_F(AutomationBridge, ColorToRgbWorksOnATemporaryCopy) {
    RecordingDispatch app;
    RecordingDispatch temp;
    RecordingDispatch color;
    app.SetObject(L"CreateRGBColor", &temp);
    temp.SetHResult(L"CopyAssign", S_OK);
    temp.SetHResult(L"ConvertToRGB", S_OK);
    temp.SetLong(L"RGBRed", 10);
    temp.SetLong(L"RGBGreen", 20);
    temp.SetLong(L"RGBBlue", 30);
    // Read after SetObject, since the canned result holds one reference on temp.
    const ULONG tempBase = temp.refs();

    int r = -1, g = -1, b = -1;
    ASSERT_TRUE(ColorToRgb(&app, &color, r, g, b));
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
    // The caller's colour is only ever an argument: nothing is called on it.
    EXPECT_TRUE(color.calls().empty());
    EXPECT_TRUE(color.lookups().empty());
    // The colour object lent as the CopyAssign argument gets no lasting reference.
    EXPECT_EQ(color.refs(), 1u);
    EXPECT_EQ(temp.refs(), tempBase);

    // The temporary colour: three zeros, flags 3.
    ASSERT_EQ(app.calls().size(), 1u);
    const SeenCall& create = app.calls()[0];
    EXPECT_EQ(create.name, L"CreateRGBColor");
    EXPECT_EQ(create.flags, kInvokeMethodOrGet);
    ASSERT_EQ(create.args.size(), 3u);
    // CreateRGBColor gets three VT_I4 zeros as a method or get.
    for (const SeenArg& a : create.args) EXPECT_TRUE(a.vt == VT_I4 && a.l == 0);
    // Then copy, convert, and the three channels in order.
    const wchar_t* order[] = {L"CopyAssign", L"ConvertToRGB", L"RGBRed", L"RGBGreen", L"RGBBlue"};
    const WORD flags[] = {kInvokeMethod, kInvokeMethod, kInvokeGet, kInvokeGet, kInvokeGet};
    ASSERT_EQ(temp.calls().size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(temp.calls()[i].name, order[i]);
        EXPECT_EQ(temp.calls()[i].flags, flags[i]);
    }
    // CopyAssign receives the caller's colour as its only argument; ConvertToRGB has none.
    ASSERT_EQ(temp.calls()[0].args.size(), 1u);
    EXPECT_EQ(temp.calls()[0].args[0].vt, VT_DISPATCH);
    EXPECT_EQ(temp.calls()[0].args[0].ptr,
              static_cast<const void*>(static_cast<IDispatch*>(&color)));
    EXPECT_TRUE(temp.calls()[1].args.empty());

    // A failed conversion is ignored; the channels decide.
    temp.SetHResult(L"ConvertToRGB", E_FAIL);
    // The channels still read 10, 20 and 30, so the result is true despite the failed conversion.
    EXPECT_TRUE(ColorToRgb(&app, &color, r, g, b));

    // The first channel that cannot be read stops the reading.
    temp.SetHResult(L"RGBGreen", E_FAIL);
    temp.SetLong(L"RGBRed", 11);
    temp.ClearLog();
    r = g = b = -1;
    EXPECT_FALSE(ColorToRgb(&app, &color, r, g, b));
    EXPECT_EQ(r, 11);
    EXPECT_EQ(g, -1);
    EXPECT_EQ(b, -1);
    EXPECT_TRUE(temp.CallsTo(L"RGBBlue").empty());

    // A copy that fails: nothing is read.
    temp.SetHResult(L"CopyAssign", E_FAIL);
    temp.ClearLog();
    r = g = b = -1;
    EXPECT_FALSE(ColorToRgb(&app, &color, r, g, b));
    EXPECT_TRUE(r == -1 && g == -1 && b == -1);
    EXPECT_EQ(temp.calls().size(), 1u);

    // No temporary colour object: nothing else happens.
    RecordingDispatch app2;
    // CreateRGBColor returns a number, not an object, so no temporary exists and nothing is called
    // on the colour.
    app2.SetLong(L"CreateRGBColor", 0);
    EXPECT_FALSE(ColorToRgb(&app2, &color, r, g, b));
    RecordingDispatch app3;
    EXPECT_FALSE(ColorToRgb(&app3, &color, r, g, b));
    EXPECT_TRUE(color.calls().empty());
    EXPECT_EQ(color.refs(), 1u);
    EXPECT_EQ(temp.refs(), tempBase);
}

// ---- curve record arrays ---------------------------------------------------

// A curve whose GetCurveInfo hands out a freshly made array per call, in
// one of several forms; held arrays (by-reference forms) stay the test's.
struct CurveFixture {
    // Which result GetCurveInfo produces on its next call; tests change form between calls.
    enum class Form { Direct, ByRef, TwoDim, Empty, Variants, NullArray, Number, LowerBound5 };

    // Handlers capture this, so the fixture must stay in place. RecordingDispatch's deleted copy
    // already rules out copying it.
    explicit CurveFixture(ULONG recordSize) : info(recordSize, kTestRecordGuid, L"CurveElement") {
        curve.On(L"GetCurveInfo", [this](DISPPARAMS* p, VARIANT* r) {
            if (!r) return E_POINTER;
            // Any argument given to GetCurveInfo is refused.
            if (p && p->cArgs != 0) return DISP_E_BADPARAMCOUNT;
            switch (form) {
                case Form::Direct:
                    r->vt = kRecordArrayType;
                    // A fresh array owned by the result; the caller's VariantClear destroys it and
                    // releases info.
                    r->parray = MakeRecordArray(info, records);
                    break;
                case Form::LowerBound5:
                    r->vt = kRecordArrayType;
                    r->parray = MakeRecordArray(info, records, 1, 5);
                    break;
                case Form::ByRef:
                    // The previous held array is destroyed first, so each ByRef call leaves
                    // exactly one held array.
                    if (held) SafeArrayDestroy(held);
                    held = MakeRecordArray(info, records);
                    // The by-reference result points at held. Clearing such a variant does not
                    // free the array, so it stays the fixture's and still references info.
                    r->vt = kRecordArrayType | VT_BYREF;
                    r->pparray = &held;
                    break;
                case Form::TwoDim:
                    r->vt = kRecordArrayType;
                    r->parray = MakeRecordArray(info, records, 2);
                    break;
                case Form::Empty:
                    r->vt = kRecordArrayType;
                    r->parray = MakeRecordArray(info, {});
                    break;
                case Form::Variants: {
                    r->vt = VT_ARRAY | VT_VARIANT;
                    // An array of three empty VARIANTs, not records, which the readers refuse.
                    r->parray = SafeArrayCreateVector(VT_VARIANT, 0, 3);
                    break;
                }
                case Form::NullArray:
                    r->vt = kRecordArrayType;
                    r->parray = nullptr;
                    break;
                case Form::Number:
                    r->vt = VT_I4;
                    r->lVal = 5;
                    break;
            }
            return S_OK;
        });
        curve.On(L"PutCurveInfo", [this](DISPPARAMS* p, VARIANT*) {
            // Counted before any check, so puts also shows malformed calls.
            ++puts;
            if (!p || p->cArgs != 2 || p->cNamedArgs != 0) return DISP_E_BADPARAMCOUNT;
            // rgvarg[0] is the last argument, so the bridge's call is PutCurveInfo(array, count).
            const VARIANT& count = p->rgvarg[0];
            const VARIANT& arr = p->rgvarg[1];
            if (count.vt != VT_I4 || arr.vt != kRecordArrayType || !arr.parray) {
                return DISP_E_TYPEMISMATCH;
            }
            putCount = count.lVal;
            IRecordInfo* ri = nullptr;
            // SafeArrayGetRecordInfo returns a reference, released at once so info's count is
            // unchanged.
            if (SUCCEEDED(SafeArrayGetRecordInfo(arr.parray, &ri))) {
                putInfoMatches = ri == static_cast<IRecordInfo*>(&info);
                ri->Release();
            }
            LONG lb = -1;
            // lb stays -1 if the bound cannot be read.
            SafeArrayGetLBound(arr.parray, 1, &lb);
            putLowerBound = lb;
            putDims = SafeArrayGetDim(arr.parray);
            putArray = arr.parray;
            // Records of another size are refused before any bytes are copied.
            if (SafeArrayGetElemsize(arr.parray) != sizeof(CurveInfoRecord)) return E_FAIL;
            // The element count of the first bound is the number of records copied.
            const ULONG n = arr.parray->rgsabound[0].cElements;
            std::vector<CurveInfoRecord> copy(n);
            void* data = nullptr;
            if (FAILED(SafeArrayAccessData(arr.parray, &data))) return E_FAIL;
            if (n) std::memcpy(copy.data(), data, n * sizeof(CurveInfoRecord));
            SafeArrayUnaccessData(arr.parray);
            stored = copy;
            // putResult is returned only after every check above has passed and the records are
            // stored.
            return putResult;
        });
    }
    // Destroys a held array left by a ByRef call, releasing its reference on info.
    ~CurveFixture() {
        if (held) SafeArrayDestroy(held);
    }

    // The description all of this fixture's arrays refer to; Refs() rises by one while each such
    // array lives.
    TestRecordInfo info;
    RecordingDispatch curve;
    Form form = Form::Direct;
    std::vector<CurveInfoRecord> records = SampleRecords();
    SAFEARRAY* held = nullptr;
    // What PutCurveInfo saw.
    int puts = 0;
    LONG putCount = -1;
    bool putInfoMatches = false;
    LONG putLowerBound = -1;
    UINT putDims = 0;
    const void* putArray = nullptr;
    HRESULT putResult = S_OK;
    std::vector<CurveInfoRecord> stored;
};

TEST_F(AutomationBridge, CurveRecordsAreRead) {
    using Form = CurveFixture::Form;
    struct Case {
        const char* name;
        Form form;
        bool ok;
        size_t count;
    };
    // Direct, by-reference, shifted lower bound and empty arrays are read. Two dimensions,
    // variants, a null array and a number are refused.
    const Case cases[] = {
        {"direct", Form::Direct, true, 5},
        {"by reference", Form::ByRef, true, 5},
        {"lower bound 5", Form::LowerBound5, true, 5},
        {"empty", Form::Empty, true, 0},
        {"two dimensions", Form::TwoDim, false, 0},
        {"array of variants", Form::Variants, false, 0},
        {"null array", Form::NullArray, false, 0},
        {"no array", Form::Number, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CurveFixture f(sizeof(CurveInfoRecord));
        const ULONG infoBase = f.info.Refs();
        f.form = k.form;
        // Two preset records, with 99.0 in the first, show whether the output was replaced or
        // kept.
        std::vector<CurveInfoRecord> recs(2);  // something to overwrite or keep
        recs[0].x = 99.0;
        EXPECT_EQ(GetCurveRecords(&f.curve, recs), k.ok);
        if (k.ok) {
            EXPECT_EQ(recs.size(), k.count);
            if (k.count) {
                EXPECT_TRUE(SameRecords(recs, f.records));
            }
        } else {
            ASSERT_EQ(recs.size(), 2u);
            EXPECT_EQ(recs[0].x, 99.0);
        }
        // One call, method or get, no arguments.
        ASSERT_EQ(f.curve.calls().size(), 1u);
        EXPECT_EQ(f.curve.calls()[0].flags, kInvokeMethodOrGet);
        EXPECT_TRUE(f.curve.calls()[0].args.empty());
        // A directly returned array is destroyed with its result.
        if (k.form != Form::ByRef) {
            EXPECT_EQ(f.info.Refs(), infoBase);
        }
        // The description is asked of the curve again and comes back with one reference for the
        // caller, or as null when the array is refused.
        IRecordInfo* ri = GetCurveRecordInfo(&f.curve);
        EXPECT_EQ(ri != nullptr, k.ok);
        if (ri) {
            EXPECT_EQ(ri, static_cast<IRecordInfo*>(&f.info));
            ri->Release();
        }
        if (k.form != Form::ByRef) {
            EXPECT_EQ(f.info.Refs(), infoBase);
        }
    }
}

TEST_F(AutomationBridge, CurveRecordsOfAnotherSizeAreRefused) {
    // Sizes the test expects to differ from sizeof(CurveInfoRecord).
    for (ULONG size : {24ul, 40ul, 8ul}) {
        SCOPED_TRACE(size);
        CurveFixture f(size);
        const ULONG infoBase = f.info.Refs();
        // Both forms run on one fixture; ByRef leaves a held array behind, destroyed below.
        for (auto form : {CurveFixture::Form::Direct, CurveFixture::Form::ByRef}) {
            f.form = form;
            std::vector<CurveInfoRecord> recs = SampleRecords();
            EXPECT_FALSE(GetCurveRecords(&f.curve, recs));
            EXPECT_EQ(recs.size(), SampleRecords().size());
            EXPECT_EQ(GetCurveRecordInfo(&f.curve), nullptr);
            EXPECT_TRUE(FAILED(PutCurveRecords(&f.curve, SampleRecords())));
            // PutCurveRecords gives up on the wrong-sized description before calling PutCurveInfo.
            EXPECT_EQ(f.puts, 0);
        }
        // An array built on such a description is refused and destroyed.
        const std::vector<CurveInfoRecord> recs = SampleRecords();
        EXPECT_EQ(CreateCurveRecordArray(&f.info, recs.data(), recs.size()), nullptr);
        // The held array is destroyed before comparing, so its reference on info is not counted.
        if (f.held) {
            SafeArrayDestroy(f.held);
            f.held = nullptr;
        }
        EXPECT_EQ(f.info.Refs(), infoBase);
    }
}

TEST_F(AutomationBridge, CurveRecordsAreWritten) {
    // Empty still supplies a description, from an array with no records, so the write works for
    // each form.
    for (auto form :
         {CurveFixture::Form::Direct, CurveFixture::Form::ByRef, CurveFixture::Form::Empty}) {
        CurveFixture f(sizeof(CurveInfoRecord));
        f.form = form;
        const ULONG infoBase = f.info.Refs();
        std::vector<CurveInfoRecord> out;
        for (int i = 0; i < 13; ++i) {
            // Thirteen records with i-based coordinates; only the first starts a subpath.
            out.push_back({i * 1.5, -i * 0.25, i == 0 ? kCurveSubPathStart : kCurveControlPoint, 0,
                           i == 0 ? 140 : 128, 0});
        }
        EXPECT_EQ(PutCurveRecords(&f.curve, out), S_OK);
        EXPECT_EQ(f.puts, 1);
        EXPECT_EQ(f.putCount, 13);
        EXPECT_TRUE(f.putInfoMatches);
        // The bridge's array starts at bound 0 and has one dimension.
        EXPECT_EQ(f.putLowerBound, 0);
        EXPECT_EQ(f.putDims, 1u);
        EXPECT_TRUE(SameRecords(f.stored, out));
        // GetCurveInfo for the description, then PutCurveInfo as a method
        // with the array first and the count second.
        ASSERT_EQ(f.curve.calls().size(), 2u);
        EXPECT_EQ(f.curve.calls()[0].name, L"GetCurveInfo");
        const SeenCall& put = f.curve.calls()[1];
        EXPECT_EQ(put.name, L"PutCurveInfo");
        EXPECT_EQ(put.flags, kInvokeMethod);
        EXPECT_TRUE(put.named.empty());
        // The array is destroyed after the call and the description released.
        if (f.held) {
            SafeArrayDestroy(f.held);
            f.held = nullptr;
        }
        // The array the bridge built and the array GetCurveInfo returned have both released info.
        EXPECT_EQ(f.info.Refs(), infoBase);
    }

    // The call's own outcome is the result.
    CurveFixture f(sizeof(CurveInfoRecord));
    const ULONG infoBase = f.info.Refs();
    // The handler passes its checks, then returns DISP_E_OVERFLOW, which PutCurveRecords must
    // return unchanged.
    f.putResult = DISP_E_OVERFLOW;
    EXPECT_EQ(PutCurveRecords(&f.curve, SampleRecords()), DISP_E_OVERFLOW);
    EXPECT_EQ(f.info.Refs(), infoBase);
    // No record array to take the description from: no put at all.
    f.form = CurveFixture::Form::Number;
    f.puts = 0;
    EXPECT_TRUE(FAILED(PutCurveRecords(&f.curve, SampleRecords())));
    EXPECT_EQ(f.puts, 0);
    // Zero records are a valid, empty curve.
    f.form = CurveFixture::Form::Direct;
    f.putResult = S_OK;
    // A null pointer with count 0 is accepted and stores an empty curve.
    EXPECT_EQ(PutCurveRecords(&f.curve, nullptr, 0), S_OK);
    EXPECT_EQ(f.putCount, 0);
    EXPECT_TRUE(f.stored.empty());
    EXPECT_EQ(f.info.Refs(), infoBase);
}

TEST_F(AutomationBridge, RecordArrayBuildingBlocks) {
    CurveFixture f(sizeof(CurveInfoRecord));
    const ULONG infoBase = f.info.Refs();
    const std::vector<CurveInfoRecord> recs = SampleRecords();

    SAFEARRAY* sa = CreateCurveRecordArray(&f.info, recs.data(), recs.size());
    ASSERT_NE(sa, nullptr);
    // The array takes its own reference on the description.
    EXPECT_EQ(f.info.Refs(), infoBase + 1);  // the array holds the description
    VARIANT v;
    VariantInit(&v);
    v.vt = kRecordArrayType;
    v.parray = sa;
    // The direct form gives back the same array pointer; the by-reference form gives the array it
    // points at.
    EXPECT_EQ(AcceptedRecordArray(v), sa);
    SAFEARRAY* ref = sa;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = kRecordArrayType | VT_BYREF;
    byRef.pparray = &ref;
    EXPECT_EQ(AcceptedRecordArray(byRef), sa);
    // A by-reference form with a null pointer is refused.
    byRef.pparray = nullptr;
    EXPECT_EQ(AcceptedRecordArray(byRef), nullptr);
    // A byte array is not a record array.
    v.vt = VT_ARRAY | VT_UI1;
    EXPECT_EQ(AcceptedRecordArray(v), nullptr);
    std::vector<CurveInfoRecord> back;
    EXPECT_TRUE(CopyCurveRecords(sa, back));
    EXPECT_TRUE(SameRecords(back, recs));

    // PutCurveRecordArray owns the array on every path.
    EXPECT_EQ(PutCurveRecordArray(&f.curve, sa, static_cast<int>(recs.size())), S_OK);
    EXPECT_EQ(f.putArray, static_cast<const void*>(sa));
    EXPECT_TRUE(SameRecords(f.stored, recs));
    EXPECT_EQ(f.info.Refs(), infoBase);
    sa = CreateCurveRecordArray(&f.info, recs.data(), recs.size());
    ASSERT_NE(sa, nullptr);
    // With a null object the array is still destroyed.
    EXPECT_EQ(PutCurveRecordArray(nullptr, sa, 5), E_POINTER);
    EXPECT_EQ(f.info.Refs(), infoBase);
    sa = CreateCurveRecordArray(&f.info, recs.data(), recs.size());
    RecordingDispatch noPut;
    // A failed lookup is returned as it is, and the array is still destroyed.
    EXPECT_EQ(PutCurveRecordArray(&noPut, sa, 5), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(f.info.Refs(), infoBase);

    // Records missing for a non-zero count.
    EXPECT_EQ(CreateCurveRecordArray(&f.info, nullptr, 3), nullptr);
    EXPECT_EQ(f.info.Refs(), infoBase);
}

}  // namespace
