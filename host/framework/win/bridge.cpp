/*
 * Calls the drawing program's objects by member name through IDispatch. DispatchRef and
 * ScopedVariant own object references and VARIANTs. InvokeArgs collects arguments in the member's
 * own order, and both InvokeByName overloads look the name up, copy the arguments reversed into a
 * DISPPARAMS block and call Invoke. Getters, puts and compound calls each build an InvokeArgs (or
 * pass none), invoke into a ScopedVariant, then coerce the result or take an object out of it with
 * TakeObjectResult. Curve records make a round trip: the record description of the array
 * GetCurveInfo returns is reused to build a new array, which PutCurveInfo receives and InvokeArgs
 * destroys.
 */
#include "host/framework/win/bridge.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "engine/portable/guarded.h"

namespace qkfw {

namespace {

// COM calls never throw; a reference count call only needs a pointer.
void SafeAddRef(IDispatch* p) {
    if (p) p->AddRef();
}

void SafeRelease(IDispatch* p) {
    if (p) p->Release();
}

// Coercions of a call's result; the output is written only on success.
bool CoerceToDouble(VARIANT& result, double& out) {
    // The coercion goes into a second VARIANT, so result keeps its value and type; coerced is
    // cleared on scope exit whether the change worked or not.
    ScopedVariant coerced;
    if (FAILED(VariantChangeType(coerced.get(), &result, 0, VT_R8))) return false;
    out = coerced->dblVal;
    return true;
}

bool CoerceToLong(VARIANT& result, int& out) {
    ScopedVariant coerced;
    if (FAILED(VariantChangeType(coerced.get(), &result, 0, VT_I4))) return false;
    out = static_cast<int>(coerced->lVal);
    return true;
}

// One property get with no arguments into result.
HRESULT GetProperty(IDispatch* obj, const wchar_t* name, VARIANT* result) {
    return InvokeByName(obj, name, kInvokeGet, nullptr, 0, result);
}

}  // namespace

// ---- DispatchRef ----------------------------------------------------------

DispatchRef::DispatchRef(const DispatchRef& other) : p_(other.p_) { SafeAddRef(p_); }

// The source is left null, so its destructor releases nothing and the one reference moves over.
DispatchRef::DispatchRef(DispatchRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }

DispatchRef& DispatchRef::operator=(const DispatchRef& other) {
    if (this != &other) {
        // AddRef first: other may be the last holder of what we release.
        IDispatch* incoming = other.p_;
        SafeAddRef(incoming);
        IDispatch* old = p_;
        p_ = incoming;
        SafeRelease(old);
    }
    return *this;
}

// The old reference is released only after p_ holds the new one, so anything the final Release
// runs never sees this holder pointing at a freed object.
DispatchRef& DispatchRef::operator=(DispatchRef&& other) noexcept {
    if (this != &other) {
        IDispatch* old = p_;
        p_ = other.p_;
        other.p_ = nullptr;
        SafeRelease(old);
    }
    return *this;
}

DispatchRef::~DispatchRef() { SafeRelease(p_); }

// No AddRef: the caller's reference becomes this holder's, for example a pointer QueryInterface
// has just handed out.
DispatchRef DispatchRef::Adopt(IDispatch* p) noexcept {
    DispatchRef r;
    r.p_ = p;
    return r;
}

DispatchRef DispatchRef::Retain(IDispatch* p) {
    SafeAddRef(p);
    return Adopt(p);
}

// p_ is nulled before Release for the same reason as in the assignments.
void DispatchRef::reset() {
    IDispatch* old = p_;
    p_ = nullptr;
    SafeRelease(old);
}

IDispatch* DispatchRef::detach() noexcept {
    IDispatch* p = p_;
    p_ = nullptr;
    return p;
}

// ---- InvokeArgs -----------------------------------------------------------

InvokeArgs::~InvokeArgs() {
    // Only the first count_ slots are touched: a slot whose add failed was never counted, so it is
    // never freed.
    for (UINT i = 0; i < count_; ++i) {
        VARIANT& v = args_[i];
        if (v.vt == VT_BSTR) {
            SysFreeString(v.bstrVal);
        } else if (v.vt == kRecordArrayType && v.parray) {
            SafeArrayDestroy(v.parray);
        }
        // Objects were lent without a reference: nothing to release.
    }
}

VARIANT* InvokeArgs::next() noexcept {
    if (count_ >= kMaxArgs) {
        ok_ = false;
        return nullptr;
    }
    // The slot is initialised but not counted; each adder bumps count_ only once the slot is
    // filled, so a failure leaves it out of both the call and the destructor.
    VARIANT* v = &args_[count_];
    VariantInit(v);
    return v;
}

InvokeArgs& InvokeArgs::Long(int value) noexcept {
    if (VARIANT* v = next()) {
        v->vt = VT_I4;
        v->lVal = value;
        ++count_;
    }
    return *this;
}

InvokeArgs& InvokeArgs::Double(double value) noexcept {
    if (VARIANT* v = next()) {
        v->vt = VT_R8;
        v->dblVal = value;
        ++count_;
    }
    return *this;
}

InvokeArgs& InvokeArgs::Bool(bool value) noexcept {
    if (VARIANT* v = next()) {
        v->vt = VT_BOOL;
        v->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        ++count_;
    }
    return *this;
}

InvokeArgs& InvokeArgs::Text(const wchar_t* text) noexcept {
    if (VARIANT* v = next()) {
        // A null text becomes an empty BSTR rather than a null one. If the allocation fails, ok_
        // turns false and the call through InvokeArgs returns E_OUTOFMEMORY.
        BSTR b = SysAllocString(text ? text : L"");
        if (!b) {
            ok_ = false;
            return *this;
        }
        v->vt = VT_BSTR;
        v->bstrVal = b;
        ++count_;
    }
    return *this;
}

InvokeArgs& InvokeArgs::Object(IDispatch* obj) noexcept {
    if (VARIANT* v = next()) {
        v->vt = VT_DISPATCH;
        v->pdispVal = obj;
        ++count_;
    }
    return *this;
}

InvokeArgs& InvokeArgs::RecordArray(SAFEARRAY* owned) noexcept {
    // A null array marks the list as failed, so a later InvokeByName with this list refuses the
    // call.
    if (!owned) {
        ok_ = false;
        return *this;
    }
    VARIANT* v = next();
    if (!v) {
        // The array was handed over; it must not outlive a refused add.
        SafeArrayDestroy(owned);
        return *this;
    }
    v->vt = kRecordArrayType;
    v->parray = owned;
    ++count_;
    return *this;
}

// ---- the invoke step ------------------------------------------------------

HRESULT InvokeByName(IDispatch* obj, const wchar_t* name, WORD flags, const VARIANT* args,
                     UINT argCount, VARIANT* result) {
    // result is emptied before any early return, so a caller's ScopedVariant can always be cleared
    // safely.
    if (result) VariantInit(result);
    if (!obj || !name) return E_POINTER;
    if (argCount > 0 && !args) return E_INVALIDARG;
    const bool isPut = (flags & DISPATCH_PROPERTYPUT) != 0;
    // A put names its value argument; without one the block would be malformed.
    if (isPut && argCount == 0) return E_INVALIDARG;
    try {
        DISPID id = DISPID_UNKNOWN;
        // GetIDsOfNames takes a non-const name array; only the one name is looked up.
        LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
        HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, kInvokeLocale, &id);
        if (FAILED(hr)) return hr;

        // The block goes last argument first; no allocation for the usual few.
        constexpr UINT kInline = 16;
        // The slots are plain struct copies of the caller's VARIANTs and are never cleared here,
        // so BSTRs and arrays stay owned by args.
        VARIANT inlineBlock[kInline];
        VARIANT* block = inlineBlock;
        std::unique_ptr<VARIANT[]> heapBlock;
        if (argCount > kInline) {
            heapBlock.reset(new VARIANT[argCount]);
            block = heapBlock.get();
        }
        // Reverses the order: arguments {value, from, to} with argCount 3 become block {to, from,
        // value}, the last argument first as Invoke expects.
        for (UINT i = 0; i < argCount; ++i) block[i] = args[argCount - 1 - i];

        DISPID putId = DISPID_PROPERTYPUT;
        DISPPARAMS params{};
        params.rgvarg = argCount ? block : nullptr;
        params.cArgs = argCount;
        // Only flag 4 adds the named argument; a put-by-reference (flag 8) has no
        // DISPATCH_PROPERTYPUT bit, so it goes out without one.
        params.rgdispidNamedArgs = isPut ? &putId : nullptr;
        params.cNamedArgs = isPut ? 1 : 0;
        return obj->Invoke(id, IID_NULL, kInvokeLocale, flags, &params, result, nullptr, nullptr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT InvokeByName(IDispatch* obj, const wchar_t* name, WORD flags, InvokeArgs& args,
                     VARIANT* result) {
    if (result) VariantInit(result);
    if (!obj || !name) return E_POINTER;
    // Any refused add (too many arguments, a failed text allocation or a null array) is reported
    // as E_OUTOFMEMORY, and no call is made.
    if (!args.ok()) return E_OUTOFMEMORY;
    return InvokeByName(obj, name, flags, args.data(), args.count(), result);
}

// ---- getters --------------------------------------------------------------

bool GetPropertyDouble(IDispatch* obj, const wchar_t* name, double& out) {
    ScopedVariant result;
    if (FAILED(GetProperty(obj, name, result.get()))) return false;
    return CoerceToDouble(*result, out);
}

bool GetPropertyLong(IDispatch* obj, const wchar_t* name, int& out) {
    ScopedVariant result;
    if (FAILED(GetProperty(obj, name, result.get()))) return false;
    return CoerceToLong(*result, out);
}

std::optional<std::wstring> TryGetPropertyString(IDispatch* obj, const wchar_t* name) {
    // The BSTR is read from coerced, so the program's original result is cleared separately from
    // the copy.
    ScopedVariant result, coerced;
    if (FAILED(GetProperty(obj, name, result.get())) ||
        FAILED(VariantChangeType(coerced.get(), result.get(), 0, VT_BSTR)))
        return std::nullopt;
    const BSTR b = coerced->bstrVal;
    try {
        // SysStringLen keeps any embedded nulls; a null BSTR reads as "".
        return b ? std::wstring(b, SysStringLen(b)) : std::wstring();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::wstring GetPropertyString(IDispatch* obj, const wchar_t* name) {
    return TryGetPropertyString(obj, name).value_or(std::wstring());
}

bool TryGetPropertyObject(IDispatch* obj, const wchar_t* name, DispatchRef& out) {
    ScopedVariant result;
    // out is emptied first, so after a refusal it holds null rather than the object it held
    // before.
    out.reset();
    if (FAILED(GetProperty(obj, name, result.get()))) return false;
    // A successful read that gives no object still returns true, with out null.
    out = TakeObjectResult(*result);
    return true;
}

DispatchRef TakeObjectResult(VARIANT& result) {
    DispatchRef ref;
    // Retain takes a reference of its own before VariantClear drops the VARIANT's one, so the
    // returned holder ends with exactly one reference. A VT_BYREF|VT_DISPATCH result is not
    // accepted.
    if (result.vt == VT_DISPATCH && result.pdispVal) ref = DispatchRef::Retain(result.pdispVal);
    VariantClear(&result);
    return ref;
}

DispatchRef InvokeForObject(IDispatch* obj, const wchar_t* name, WORD flags, const VARIANT* args,
                            UINT argCount) {
    ScopedVariant result;
    if (FAILED(InvokeByName(obj, name, flags, args, argCount, result.get()))) return DispatchRef();
    return TakeObjectResult(*result);
}

DispatchRef InvokeForObject(IDispatch* obj, const wchar_t* name, WORD flags,
                            InvokeArgs& args) {
    ScopedVariant result;
    if (FAILED(InvokeByName(obj, name, flags, args, result.get()))) return DispatchRef();
    return TakeObjectResult(*result);
}

DispatchRef GetPropertyObject(IDispatch* obj, const wchar_t* name) {
    return InvokeForObject(obj, name, kInvokeGet, nullptr, 0);
}

// Flags 3 let the program treat the name either as a method or as an indexed property get, for
// example Item(1).
DispatchRef InvokeWithIndex(IDispatch* obj, const wchar_t* name, int index) {
    InvokeArgs args;
    args.Long(index);
    return InvokeForObject(obj, name, kInvokeMethodOrGet, args);
}

// ---- puts and methods -----------------------------------------------------

HRESULT PutPropertyBool(IDispatch* obj, const wchar_t* name, bool value) {
    InvokeArgs args;
    args.Bool(value);
    return InvokeByName(obj, name, kInvokePut, args, nullptr);
}

HRESULT PutPropertyDouble(IDispatch* obj, const wchar_t* name, double value) {
    InvokeArgs args;
    args.Double(value);
    return InvokeByName(obj, name, kInvokePut, args, nullptr);
}

HRESULT PutPropertyLong(IDispatch* obj, const wchar_t* name, int value) {
    InvokeArgs args;
    args.Long(value);
    return InvokeByName(obj, name, kInvokePut, args, nullptr);
}

HRESULT PutPropertyString(IDispatch* obj, const wchar_t* name, const wchar_t* text) {
    // Checking the object first avoids allocating a BSTR for a call that cannot be made.
    if (!obj) return E_POINTER;
    InvokeArgs args;
    args.Text(text);
    return InvokeByName(obj, name, kInvokePut, args, nullptr);
}

HRESULT PutPropertyObject(IDispatch* obj, const wchar_t* name, IDispatch* value) {
    if (!obj) return E_POINTER;
    InvokeArgs args;
    args.Object(value);
    // The same list serves both tries: InvokeByName never clears its arguments, so the fallback
    // put sends the same VARIANT.
    HRESULT hr = InvokeByName(obj, name, kInvokePutRef, args, nullptr);
    if (SUCCEEDED(hr)) return hr;
    return InvokeByName(obj, name, kInvokePut, args, nullptr);
}

HRESULT CallMethod(IDispatch* obj, const wchar_t* name) {
    return InvokeByName(obj, name, kInvokeMethod, nullptr, 0, nullptr);
}

HRESULT InvokeMethodWithText(IDispatch* obj, const wchar_t* name, const wchar_t* text) {
    if (!obj) return E_POINTER;
    InvokeArgs args;
    args.Text(text);
    return InvokeByName(obj, name, kInvokeMethod, args, nullptr);
}

// ---- compound calls -------------------------------------------------------

DispatchRef QueryDispatch(IUnknown* unknown) {
    if (!unknown) return DispatchRef();
    void* p = nullptr;
    HRESULT hr = unknown->QueryInterface(IID_IDispatch, &p);
    if (FAILED(hr) || !p) return DispatchRef();
    // A successful QueryInterface has already added the reference, so it is adopted, not retained.
    return DispatchRef::Adopt(static_cast<IDispatch*>(p));
}

int GetCountProperty(IDispatch* obj) { return TryGetCount(obj).value_or(0); }

std::optional<int> TryGetCount(IDispatch* obj) {
    int count = 0;
    // A negative Count counts as a refusal; GetCountProperty turns that into 0.
    if (!GetPropertyLong(obj, L"Count", count) || count < 0) return std::nullopt;
    return count;
}

bool InvokeConvertUnits(IDispatch* app, double value, int fromUnit, int toUnit,
                        double& out) {
    if (!app) return false;
    InvokeArgs args;
    // The arguments are given in member order (value, from, to), and InvokeByName reverses them.
    args.Double(value).Long(fromUnit).Long(toUnit);
    ScopedVariant result;
    if (FAILED(InvokeByName(app, L"ConvertUnits", kInvokeMethod, args, result.get()))) return false;
    return CoerceToDouble(*result, out);
}

HWND GetAppWindowHandle(IDispatch* app) {
    if (!app) return nullptr;
    DispatchRef appWindow = GetPropertyObject(app, L"AppWindow");
    if (!appWindow) return nullptr;
    ScopedVariant result;
    if (FAILED(GetProperty(appWindow.get(), L"Handle", result.get()))) return nullptr;
    // The window object is released early; only the handle value in result is needed from here on.
    appWindow.reset();

    HWND handle = nullptr;
    // A 64-bit value is taken as it is. Any other type is coerced to a 32-bit int and widened with
    // sign, so 0xFFFF1234 (-60876) becomes 0xFFFFFFFFFFFF1234.
    if (result->vt == VT_I8) {
        handle = reinterpret_cast<HWND>(static_cast<std::intptr_t>(result->llVal));
    } else {
        // A 32-bit handle value is sign-extended, as the system does.
        int low = 0;
        if (!CoerceToLong(*result, low)) return nullptr;
        handle = reinterpret_cast<HWND>(static_cast<std::intptr_t>(low));
    }
    // A handle that does not name a live window counts as none.
    if (!handle || !IsWindow(handle)) return nullptr;
    return handle;
}

bool ColorToRgb(IDispatch* app, IDispatch* color, int& red, int& green, int& blue) {
    if (!app || !color) return false;
    // Work on a copy: ConvertToRGB changes the colour model of what it is called on.
    InvokeArgs zeros;
    zeros.Long(0).Long(0).Long(0);
    // The temporary starts as RGB 0,0,0; CopyAssign below then overwrites it with the caller's
    // colour.
    DispatchRef temp = InvokeForObject(app, L"CreateRGBColor", kInvokeMethodOrGet, zeros);
    if (!temp) return false;
    {
        InvokeArgs source;
        source.Object(color);
        if (FAILED(InvokeByName(temp.get(), L"CopyAssign", kInvokeMethod, source, nullptr))) {
            return false;
        }
    }
    // A colour the program will not convert may be RGB already: the channel
    // reads below decide.
    (void)InvokeByName(temp.get(), L"ConvertToRGB", kInvokeMethod, nullptr, 0, nullptr);
    if (!GetPropertyLong(temp.get(), L"RGBRed", red)) return false;
    if (!GetPropertyLong(temp.get(), L"RGBGreen", green)) return false;
    if (!GetPropertyLong(temp.get(), L"RGBBlue", blue)) return false;
    return true;
}

// ---- curve record arrays --------------------------------------------------

SAFEARRAY* AcceptedRecordArray(const VARIANT& v) {
    // The VT_BYREF bit is stripped before the type check, so both the direct and the by-reference
    // form of VT_ARRAY|VT_RECORD pass.
    if (static_cast<VARTYPE>(v.vt & ~VT_BYREF) != kRecordArrayType) return nullptr;
    SAFEARRAY* array = nullptr;
    if (v.vt & VT_BYREF) {
        if (!v.pparray) return nullptr;
        array = *v.pparray;
    } else {
        array = v.parray;
    }
    if (!array) return nullptr;
    if (SafeArrayGetDim(array) != 1) return nullptr;
    // The element size must match the struct for the raw memcpy in CopyCurveRecords to be valid.
    if (SafeArrayGetElemsize(array) != sizeof(CurveInfoRecord)) return nullptr;
    return array;
}

bool CopyCurveRecords(SAFEARRAY* array, std::vector<CurveInfoRecord>& records) {
    if (!array || SafeArrayGetDim(array) != 1 ||
        SafeArrayGetElemsize(array) != sizeof(CurveInfoRecord)) {
        return false;
    }
    LONG lb = 0;
    // ub starts below lb, so the bounds read as empty until both reads succeed.
    LONG ub = -1;
    if (FAILED(SafeArrayGetLBound(array, 1, &lb)) || FAILED(SafeArrayGetUBound(array, 1, &ub))) {
        return false;
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return false;
    bool ok = true;
    std::vector<CurveInfoRecord> copy;
    // An empty array (UBound < LBound) still succeeds and leaves records empty after the swap.
    if (ub >= lb) {
        const std::size_t n =
            static_cast<std::size_t>(static_cast<long long>(ub) - static_cast<long long>(lb) + 1);
        // n may not exceed the element count the array declares, so the copy never reads past its
        // data.
        if (!data || n > array->rgsabound[0].cElements) {
            ok = false;
        } else {
            try {
                copy.resize(n);
                std::memcpy(copy.data(), data, n * sizeof(CurveInfoRecord));
            } catch (...) {
                ok = false;
            }
        }
    }
    // Data access is always released before records are touched; records are swapped in only on
    // success, so a failure leaves them as they were.
    SafeArrayUnaccessData(array);
    if (ok) records.swap(copy);
    return ok;
}

namespace {

// Curve.GetCurveInfo into result; the accepted array it holds, or null.
SAFEARRAY* FetchCurveRecordArray(IDispatch* curve, ScopedVariant& result) {
    // The array returned stays owned by result, so callers must keep result alive while they use
    // it, as both callers here do.
    if (!curve) return nullptr;
    if (FAILED(
            InvokeByName(curve, L"GetCurveInfo", kInvokeMethodOrGet, nullptr, 0, result.get()))) {
        return nullptr;
    }
    return AcceptedRecordArray(*result);
}

}  // namespace

bool GetCurveRecords(IDispatch* curve, std::vector<CurveInfoRecord>& records) {
    ScopedVariant result;
    SAFEARRAY* array = FetchCurveRecordArray(curve, result);
    if (!array) return false;
    return CopyCurveRecords(array, records);
}

IRecordInfo* GetCurveRecordInfo(IDispatch* curve) {
    ScopedVariant result;
    SAFEARRAY* array = FetchCurveRecordArray(curve, result);
    if (!array) return nullptr;
    IRecordInfo* info = nullptr;
    // SafeArrayGetRecordInfo hands back a referenced description, so it outlives the array that
    // result destroys on return.
    if (FAILED(SafeArrayGetRecordInfo(array, &info))) return nullptr;
    return info;
}

SAFEARRAY* CreateCurveRecordArray(IRecordInfo* info, const CurveInfoRecord* records,
                                  std::size_t count) {
    if (!info) return nullptr;
    if (count > 0 && !records) return nullptr;
    // The cap keeps count within ULONG here and within int where PutCurveRecords passes it on.
    if (count > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    SAFEARRAYBOUND bound;
    bound.cElements = static_cast<ULONG>(count);
    bound.lLbound = 0;
    SAFEARRAY* array = SafeArrayCreateEx(VT_RECORD, 1, &bound, info);
    if (!array) return nullptr;
    if (SafeArrayGetElemsize(array) != sizeof(CurveInfoRecord)) {
        SafeArrayDestroy(array);
        return nullptr;
    }
    if (count > 0) {
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(array, &data)) || !data) {
            // data may be null even after a successful access; the lock is then released before
            // the array is destroyed.
            if (data) SafeArrayUnaccessData(array);
            SafeArrayDestroy(array);
            return nullptr;
        }
        // Records are copied as raw 32-byte blocks, not one by one through the record description.
        std::memcpy(data, records, count * sizeof(CurveInfoRecord));
        SafeArrayUnaccessData(array);
    }
    return array;
}

HRESULT PutCurveRecordArray(IDispatch* curve, SAFEARRAY* array, int count) {
    // Added first, so the array is destroyed on every path below.
    InvokeArgs args;
    args.RecordArray(array).Long(count);
    // The checks come after the add, so a null curve still destroys the array. A null array never
    // made it into the list, so nothing is sent.
    if (!curve) return E_POINTER;
    if (!array) return E_INVALIDARG;
    return InvokeByName(curve, L"PutCurveInfo", kInvokeMethod, args, nullptr);
}

HRESULT PutCurveRecords(IDispatch* curve, const CurveInfoRecord* records,
                        std::size_t count) {
    if (!curve) return E_POINTER;
    if (count > static_cast<std::size_t>(INT32_MAX)) return E_INVALIDARG;
    // Each write calls GetCurveInfo once more, only to borrow its record description.
    IRecordInfo* info = GetCurveRecordInfo(curve);
    if (!info) return E_FAIL;
    SAFEARRAY* array = CreateCurveRecordArray(info, records, count);
    // The reference from GetCurveRecordInfo is released on both paths, once the array has been
    // attempted.
    info->Release();
    if (!array) return E_FAIL;
    // The cast cannot truncate: counts above INT32_MAX were refused above.
    return PutCurveRecordArray(curve, array, static_cast<int>(count));
}

}  // namespace qkfw
