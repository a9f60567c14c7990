#include "standin/dispatch.h"

#include <cmath>
#include <limits>

namespace standin {

// {5E1F0C42-7A3B-4D8E-9C61-2B7D4A90E315}
const IID IID_IStandinObject = {0x5e1f0c42, 0x7a3b, 0x4d8e, {0x9c, 0x61, 0x2b, 0x7d, 0x4a, 0x90, 0xe3, 0x15}};

namespace {

// Raised by every DispBase constructor and lowered by every destructor, so LiveObjectCount reports
// objects not yet fully released.
std::atomic<long> g_liveObjects{0};

// Only ASCII A to Z fold to lower case; other characters, accented letters included, must match
// exactly.
inline wchar_t Fold(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

// Hashes the folded characters, so names differing only in ASCII case share a hash and land in the
// same probe chain.
std::uint32_t HashName(const wchar_t* s) {
    std::uint32_t h = 2166136261u;
    for (; *s; ++s) {
        h ^= static_cast<std::uint32_t>(Fold(*s));
        h *= 16777619u;
    }
    return h;
}

// Both strings must end together: a name that is only a prefix of the other fails at the final
// comparison.
bool SameName(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b)
        if (Fold(*a) != Fold(*b)) return false;
    return *a == *b;
}

// A caller that leaves an optional argument out passes VT_ERROR holding DISP_E_PARAMNOTFOUND.
bool Omitted(const VARIANT& v) { return V_VT(&v) == VT_ERROR && V_ERROR(&v) == DISP_E_PARAMNOTFOUND; }

// Used only by the call log. Strings, objects, empty, error and array arguments give NaN rather
// than a converted value, so the text "12" is never logged as the number 12.
double NumberOf(const VARIANT& src) {
    VARIANT tmp;
    VariantInit(&tmp);
    double d = std::numeric_limits<double>::quiet_NaN();
    const VARTYPE vt = V_VT(&src) & ~VT_BYREF;
    if (vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_EMPTY || vt == VT_ERROR ||
        (vt & VT_ARRAY))
        return d;
    if (SUCCEEDED(VariantChangeType(&tmp, const_cast<VARIANT*>(&src), 0, VT_R8))) d = V_R8(&tmp);
    VariantClear(&tmp);
    return d;
}

}  // namespace

// ---- names -------------------------------------------------------------------

NameIndex::NameIndex(std::vector<const wchar_t*> names) : names_(std::move(names)) {
    // The table keeps at least three slots per name, so it always has empty slots and probing
    // always stops. For example, 5 names need 15 slots, so the size doubles from 8 to 16 and the
    // mask becomes 15; no names leave all 8 slots empty.
    std::size_t size = 8;
    while (size < names_.size() * 3) size <<= 1;
    slots_.assign(size, -1);
    mask_ = size - 1;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        std::size_t s = HashName(names_[i]) & mask_;
        while (slots_[s] != -1) s = (s + 1) & mask_;
        slots_[s] = static_cast<int>(i);
    }
}

int NameIndex::Find(const wchar_t* name) const {
    // Stops at the first empty slot, which the table's spare room guarantees exists.
    for (std::size_t s = HashName(name) & mask_; slots_[s] != -1; s = (s + 1) & mask_)
        if (SameName(names_[static_cast<std::size_t>(slots_[s])], name)) return slots_[s];
    return -1;
}

// ---- calls -------------------------------------------------------------------

Call::Call(DISPPARAMS* params, VARIANT* result, CallKind kind, UINT* argErr) noexcept
    : params_(params), result_(result), kind_(kind), argErr_(argErr) {
    // positional_ excludes a put's value, which is rgvarg[0]. For a put with cArgs 3, positional_
    // is 2, Arg(0) reads rgvarg[2], Arg(1) reads rgvarg[1], and Value() reads rgvarg[0].
    const UINT n = params ? params->cArgs : 0;
    const bool put = kind == CallKind::Put || kind == CallKind::PutRef;
    positional_ = put && n > 0 ? n - 1 : n;
}

const VARIANT* Call::Arg(UINT i) const {
    if (i >= positional_) return nullptr;
    return &params_->rgvarg[RawIndex(i)];
}

const VARIANT* Call::Value() const {
    if (!params_ || params_->cArgs == 0) return nullptr;
    return &params_->rgvarg[0];
}

bool Call::Has(UINT i) const {
    const VARIANT* v = Arg(i);
    return v && !Omitted(*v);
}

HRESULT Call::Arity(UINT min, UINT max) const {
    // Trailing omitted arguments count as not given.
    UINT n = positional_;
    while (n > 0 && Omitted(*Arg(n - 1))) --n;
    // Omitted trailing arguments lower the count checked against min but still count against max.
    // For example, with positional_ 3, the last omitted and min 3, n becomes 2 and the call fails.
    return n < min || positional_ > max ? DISP_E_BADPARAMCOUNT : S_OK;
}

HRESULT Call::Coerce(const VARIANT* v, VARTYPE vt, VARIANT& out, UINT rawIndex) const {
    if (!v || Omitted(*v)) return DISP_E_PARAMNOTOPTIONAL;
    VariantInit(&out);
    // On failure argErr receives the argument's index within rgvarg, which is the position
    // DISPPARAMS callers expect.
    if (FAILED(VariantChangeType(&out, const_cast<VARIANT*>(v), 0, vt))) {
        if (argErr_) *argErr_ = rawIndex;
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

HRESULT Call::Double(UINT i, double& out) const {
    VARIANT t;
    // The 0 passed for an out-of-range i is never used: Arg returns null there, and Coerce refuses
    // a null argument before reaching argErr.
    if (HRESULT hr = Coerce(Arg(i), VT_R8, t, i < positional_ ? RawIndex(i) : 0); FAILED(hr)) return hr;
    out = V_R8(&t);
    return S_OK;
}

HRESULT Call::Finite(UINT i, double& out) const {
    double d = 0.0;
    if (HRESULT hr = Double(i, d); FAILED(hr)) return hr;
    if (!std::isfinite(d)) return E_INVALIDARG;
    out = d;
    return S_OK;
}

HRESULT Call::Long(UINT i, int& out) const {
    VARIANT t;
    if (HRESULT hr = Coerce(Arg(i), VT_I4, t, i < positional_ ? RawIndex(i) : 0); FAILED(hr)) return hr;
    out = V_I4(&t);
    return S_OK;
}

HRESULT Call::Bool(UINT i, bool& out) const {
    VARIANT t;
    if (HRESULT hr = Coerce(Arg(i), VT_BOOL, t, i < positional_ ? RawIndex(i) : 0); FAILED(hr)) return hr;
    out = V_BOOL(&t) != VARIANT_FALSE;
    return S_OK;
}

HRESULT Call::Text(UINT i, std::wstring& out) const {
    VARIANT t;
    if (HRESULT hr = Coerce(Arg(i), VT_BSTR, t, i < positional_ ? RawIndex(i) : 0); FAILED(hr)) return hr;
    out.assign(V_BSTR(&t) ? V_BSTR(&t) : L"", V_BSTR(&t) ? SysStringLen(V_BSTR(&t)) : 0);
    // The converted BSTR is a copy owned by t, so it is freed once its characters have been
    // copied.
    VariantClear(&t);
    return S_OK;
}

HRESULT Call::ValueDouble(double& out) const {
    VARIANT t;
    if (HRESULT hr = Coerce(Value(), VT_R8, t, 0); FAILED(hr)) return hr;
    out = V_R8(&t);
    return S_OK;
}

HRESULT Call::ValueFinite(double& out) const {
    double d = 0.0;
    if (HRESULT hr = ValueDouble(d); FAILED(hr)) return hr;
    if (!std::isfinite(d)) return E_INVALIDARG;
    out = d;
    return S_OK;
}

HRESULT Call::ValueLong(int& out) const {
    VARIANT t;
    if (HRESULT hr = Coerce(Value(), VT_I4, t, 0); FAILED(hr)) return hr;
    out = V_I4(&t);
    return S_OK;
}

HRESULT Call::ValueBool(bool& out) const {
    VARIANT t;
    if (HRESULT hr = Coerce(Value(), VT_BOOL, t, 0); FAILED(hr)) return hr;
    out = V_BOOL(&t) != VARIANT_FALSE;
    return S_OK;
}

HRESULT Call::ValueText(std::wstring& out) const {
    VARIANT t;
    if (HRESULT hr = Coerce(Value(), VT_BSTR, t, 0); FAILED(hr)) return hr;
    out.assign(V_BSTR(&t) ? V_BSTR(&t) : L"", V_BSTR(&t) ? SysStringLen(V_BSTR(&t)) : 0);
    VariantClear(&t);
    return S_OK;
}

HRESULT Call::ObjectFrom(const VARIANT* v, DispBase*& out, UINT rawIndex) const {
    if (!v || Omitted(*v)) return DISP_E_PARAMNOTOPTIONAL;
    IUnknown* unk = nullptr;
    switch (V_VT(v)) {
    case VT_DISPATCH: unk = V_DISPATCH(v); break;
    case VT_UNKNOWN: unk = V_UNKNOWN(v); break;
    case VT_DISPATCH | VT_BYREF: unk = V_DISPATCHREF(v) ? *V_DISPATCHREF(v) : nullptr; break;
    case VT_UNKNOWN | VT_BYREF: unk = V_UNKNOWNREF(v) ? *V_UNKNOWNREF(v) : nullptr; break;
    // A by-reference VARIANT is unwrapped and checked again, keeping the caller's raw index for
    // argErr.
    case VT_VARIANT | VT_BYREF: return V_VARIANTREF(v) ? ObjectFrom(V_VARIANTREF(v), out, rawIndex) : DISP_E_TYPEMISMATCH;
    default: break;
    }
    // Objects from other servers, null objects and non-object types all end here as a type
    // mismatch.
    DispBase* b = StandinObject(unk);
    if (!b) {
        if (argErr_) *argErr_ = rawIndex;
        return DISP_E_TYPEMISMATCH;
    }
    out = b;
    return S_OK;
}

HRESULT Call::Object(UINT i, DispBase*& out) const {
    return ObjectFrom(Arg(i), out, i < positional_ ? RawIndex(i) : 0);
}

HRESULT Call::Ret(double v) {
    if (result_) {
        V_VT(result_) = VT_R8;
        V_R8(result_) = v;
    }
    return S_OK;
}

HRESULT Call::RetLong(int v) {
    if (result_) {
        V_VT(result_) = VT_I4;
        V_I4(result_) = v;
    }
    return S_OK;
}

HRESULT Call::RetBool(bool v) {
    if (result_) {
        V_VT(result_) = VT_BOOL;
        V_BOOL(result_) = v ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
}

HRESULT Call::RetText(std::wstring_view v) {
    if (result_) {
        // The BSTR is allocated only when the caller wants a result.
        BSTR b = SysAllocStringLen(v.data(), static_cast<UINT>(v.size()));
        if (!b) return E_OUTOFMEMORY;
        V_VT(result_) = VT_BSTR;
        V_BSTR(result_) = b;
    }
    return S_OK;
}

HRESULT Call::RetObject(DispBase* owned) {
    if (!owned) return E_OUTOFMEMORY;
    if (!result_) {
        // The handler's reference is dropped when nobody takes the result, so no object is kept
        // alive by a discarded return.
        owned->Release();
        return S_OK;
    }
    V_VT(result_) = VT_DISPATCH;
    V_DISPATCH(result_) = owned;
    return S_OK;
}

HRESULT Call::RetNothing() {
    if (result_) {
        V_VT(result_) = VT_DISPATCH;
        V_DISPATCH(result_) = nullptr;
    }
    return S_OK;
}

HRESULT Call::RetVariant(VARIANT& moved) {
    if (result_)
        *result_ = moved;
    else
        VariantClear(&moved);
    VariantInit(&moved);
    return S_OK;
}

HRESULT Call::Fail(std::wstring reason) {
    reason_ = std::move(reason);
    return DISP_E_EXCEPTION;
}

// ---- objects -------------------------------------------------------------------

DispBase::DispBase(std::shared_ptr<Session> session) : session_(std::move(session)) { ++g_liveObjects; }

DispBase::~DispBase() { --g_liveObjects; }

long LiveObjectCount() { return g_liveObjects.load(); }

HRESULT DispBase::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, IID_IStandinObject)) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG DispBase::AddRef() { return ++refs_; }

ULONG DispBase::Release() {
    const ULONG n = --refs_;
    // n is read before the delete, so the object is never touched after it is freed.
    if (n == 0) delete this;
    return n;
}

HRESULT DispBase::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT DispBase::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT DispBase::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids || count == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    const int m = names[0] ? Class().index.Find(names[0]) : -1;
    if (m < 0) return DISP_E_UNKNOWNNAME;
    // DISPIDs start at 1 so that member 0 is never DISPID_VALUE (0); Invoke subtracts 1 to get the
    // index back.
    ids[0] = m + 1;
    // No member takes named parameters.
    if (count > 1) hr = DISP_E_UNKNOWNNAME;
    return hr;
}

HRESULT DispBase::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    const ClassInfo& ci = Class();
    // DISPID_VALUE goes to the default member, and -1 when there is none ends as
    // DISP_E_MEMBERNOTFOUND; other DISPIDs below 1 give negative indexes and fail the same way.
    const int m = id == DISPID_VALUE ? ci.defaultMember : id - 1;
    if (m < 0 || m >= ci.index.Size()) return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    if (!params) params = &none;
    if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
    if (params->cNamedArgs > 0 && !params->rgdispidNamedArgs) return E_INVALIDARG;

    // Flags as a type library resolves them: a method answers flag 1, a
    // property get flag 2, both answer 3.
    const unsigned has = ci.kinds[static_cast<std::size_t>(m)];
    // In strict mode a get is refused as a method call and a method is refused as a property get;
    // otherwise either flag reaches a member that has only the other kind.
    const bool strict = session().options.strictFlags;
    CallKind kind;
    // The order decides when a caller sets several flags: a method wins over a get, and PUTREF
    // over PUT.
    if ((flags & DISPATCH_METHOD) && (has & kHasMethod))
        kind = CallKind::Method;
    else if ((flags & DISPATCH_PROPERTYGET) && (has & kHasGet))
        kind = CallKind::Get;
    else if (!strict && (flags & DISPATCH_METHOD) && (has & kHasGet))
        kind = CallKind::Get;
    else if (!strict && (flags & DISPATCH_PROPERTYGET) && (has & kHasMethod))
        kind = CallKind::Method;
    else if ((flags & DISPATCH_PROPERTYPUTREF) && (has & kHasPutRef))
        kind = CallKind::PutRef;
    else if ((flags & DISPATCH_PROPERTYPUT) && (has & kHasPut))
        kind = CallKind::Put;
    else
        return DISP_E_MEMBERNOTFOUND;

    const bool namedPut = params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
    if (kind == CallKind::Put) {
        // The value of a put travels as the named argument DISPID_PROPERTYPUT.
        if (!namedPut || params->cArgs < 1) return DISP_E_PARAMNOTFOUND;
    } else if (kind == CallKind::PutRef) {
        if (params->cArgs < 1 || (params->cNamedArgs != 0 && !namedPut)) return DISP_E_PARAMNOTFOUND;
    } else if (params->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }

    if (result) VariantInit(result);
    // Indexed by CallKind's numeric value, so this order must follow the order of CallKind.
    static constexpr unsigned kKindFlag[] = {DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT,
                                             DISPATCH_PROPERTYPUTREF, DISPATCH_METHOD};
    const wchar_t* memberName = ci.index.Name(m);
    Session& s = session();
    Call call(params, result, kind, argErr);
    HRESULT hr;
    // A refusal replaces the handler and keeps its own HRESULT; EXCEPINFO carries the reason only
    // when that HRESULT is DISP_E_EXCEPTION.
    if (const Refusal* r = s.refusals.empty()
                               ? nullptr
                               : s.RefusalFor(ci.name, memberName, kKindFlag[static_cast<int>(kind)])) {
        hr = r->hr;
        call.Fail(L"refused by the test");
    } else if (!Alive()) {
        hr = call.Fail(std::wstring(ci.name) + L" no longer exists");
    } else {
        try {
            hr = Dispatch(m, kind, call);
        } catch (...) {
            // An exception thrown by a handler never crosses the COM boundary; it becomes
            // DISP_E_EXCEPTION with a reason.
            hr = call.Fail(L"internal failure");
        }
    }
    // A failed call never hands back a partly written result.
    if (FAILED(hr) && result) VariantClear(result);
    if (hr == DISP_E_EXCEPTION && excep) {
        ZeroMemory(excep, sizeof *excep);
        excep->bstrSource = SysAllocString(L"Drawing stand-in");
        excep->bstrDescription = SysAllocString(call.reason().c_str());
        excep->scode = DISP_E_EXCEPTION;
    }

    CallLog& log = s.log;
    // Gets are logged only when the log asks for them; puts, put-refs and methods always are.
    if (log.enabled && (log.withGets || kind != CallKind::Get)) {
        CallRecord rec;
        rec.object = ci.name;
        rec.member = memberName;
        rec.kind = kind;
        rec.hr = hr;
        rec.argCount = params->cArgs;
        for (UINT i = 0; i < params->cArgs; ++i) {
            // Walks rgvarg backwards so the record lists arguments in the member's order; a put's
            // value comes last. The first four numeric slots hold NaN for arguments that are not
            // numbers.
            const VARIANT& v = params->rgvarg[params->cArgs - 1 - i];
            const double d = NumberOf(v);
            if (i < 4) rec.numbers[i] = d;
            const VARTYPE vt = V_VT(&v) & ~VT_BYREF;
            if (vt == VT_BSTR && rec.text.empty()) {
                const BSTR b = (V_VT(&v) & VT_BYREF) ? (V_BSTRREF(&v) ? *V_BSTRREF(&v) : nullptr) : V_BSTR(&v);
                if (b) rec.text.assign(b, SysStringLen(b));
            } else if ((vt == VT_DISPATCH || vt == VT_UNKNOWN) && !rec.objectArg) {
                IUnknown* u = (V_VT(&v) & VT_BYREF) ? (V_UNKNOWNREF(&v) ? *V_UNKNOWNREF(&v) : nullptr) : V_UNKNOWN(&v);
                if (DispBase* b = StandinObject(u)) rec.objectArg = b->Class().name;
            }
        }
        log.Add(std::move(rec));
    }
    return hr;
}

DispBase* StandinObject(IUnknown* unknown) {
    if (!unknown) return nullptr;
    void* p = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IStandinObject, &p)) || !p) return nullptr;
    DispBase* b = static_cast<DispBase*>(static_cast<IDispatch*>(p));
    // The argument's holder keeps it alive for the call.
    b->Release();
    return b;
}

}  // namespace standin
