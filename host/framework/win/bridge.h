// Late-bound automation calls by member name: the one way the host reaches
// the drawing program's objects. Every call looks the name up again, uses
// locale 0x400, passes arguments in reverse order and adds the named argument
// DISPID_PROPERTYPUT on property puts only. Nothing here throws, shows a
// message or keeps state; failures come back as false, null, "", 0 or an
// HRESULT, and getters leave their output untouched on failure. Every result
// that tells a refusal is [[nodiscard]]: a caller handles it, or says in a
// (void) cast why ignoring it is right. What touches
// the program's objects or results is not noexcept, so that a hardware fault
// thrown under a fault scope (fault_guard.h) can pass through it.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h first, in a block of its own: the OLE headers build on it.
#include <windows.h>

#include <oaidl.h>
#include <oleauto.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/framework/curve_record.h"

namespace qkfw {

// Flags of the calls the host makes.
inline constexpr WORD kInvokeMethod = DISPATCH_METHOD;                              // 1
inline constexpr WORD kInvokeGet = DISPATCH_PROPERTYGET;                            // 2
inline constexpr WORD kInvokeMethodOrGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;  // 3
inline constexpr WORD kInvokePut = DISPATCH_PROPERTYPUT;                            // 4
inline constexpr WORD kInvokePutRef = DISPATCH_PROPERTYPUTREF;                      // 8

inline constexpr LCID kInvokeLocale = 0x400;  // LOCALE_USER_DEFAULT

// VT_ARRAY|VT_RECORD, the type of curve record arrays.
inline constexpr VARTYPE kRecordArrayType = VT_ARRAY | VT_RECORD;

// Owning reference to one automation object. Produced already AddRef'ed by
// every object-returning function; released exactly once by its holder.
// Null means "no object". Copying adds a reference, moving transfers it.
class DispatchRef {
public:
    DispatchRef() noexcept = default;
    DispatchRef(const DispatchRef& other);
    DispatchRef(DispatchRef&& other) noexcept;
    DispatchRef& operator=(const DispatchRef& other);
    DispatchRef& operator=(DispatchRef&& other) noexcept;
    ~DispatchRef();

    // Takes over a reference the caller already owns (no AddRef).
    static DispatchRef Adopt(IDispatch* p) noexcept;
    // Takes a reference of its own (AddRef when non-null).
    static DispatchRef Retain(IDispatch* p);

    IDispatch* get() const noexcept { return p_; }
    IDispatch* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // Releases the held reference, if any.
    void reset();
    // Hands the held reference to the caller, who must release it.
    IDispatch* detach() noexcept;

private:
    IDispatch* p_ = nullptr;
};

// Owns one VARIANT: empty on construction, cleared on scope exit (BSTRs
// freed, objects released, arrays destroyed).
class ScopedVariant {
public:
    ScopedVariant() noexcept { VariantInit(&v_); }
    ~ScopedVariant() { VariantClear(&v_); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

    VARIANT* get() noexcept { return &v_; }
    const VARIANT* get() const noexcept { return &v_; }
    VARIANT& operator*() noexcept { return v_; }
    VARIANT* operator->() noexcept { return &v_; }
    void clear() noexcept { VariantClear(&v_); }

private:
    VARIANT v_;
};

// The arguments of one call in the member's own order (first argument
// first; InvokeByName reverses them). Text arguments are allocated with
// SysAllocString when added and freed when the list ends, on every path.
// Objects are passed without a reference of their own and are never
// released here. A record array handed in is owned and destroyed here.
class InvokeArgs {
public:
    static constexpr UINT kMaxArgs = 8;

    InvokeArgs() noexcept = default;
    ~InvokeArgs();
    InvokeArgs(const InvokeArgs&) = delete;
    InvokeArgs& operator=(const InvokeArgs&) = delete;

    InvokeArgs& Long(int value) noexcept;                // VT_I4
    InvokeArgs& Double(double value) noexcept;           // VT_R8
    InvokeArgs& Bool(bool value) noexcept;               // VT_BOOL, -1 or 0
    InvokeArgs& Text(const wchar_t* text) noexcept;      // VT_BSTR (null gives "")
    InvokeArgs& Object(IDispatch* obj) noexcept;         // VT_DISPATCH, no AddRef
    InvokeArgs& RecordArray(SAFEARRAY* owned) noexcept;  // VT_ARRAY|VT_RECORD

    VARIANT* data() noexcept { return count_ ? args_ : nullptr; }
    UINT count() const noexcept { return count_; }
    // False when an argument could not be added (too many, or no memory for
    // a text); a caller should then not make the call.
    bool ok() const noexcept { return ok_; }

private:
    VARIANT* next() noexcept;

    VARIANT args_[kMaxArgs];
    UINT count_ = 0;
    bool ok_ = true;
};

// The invoke step. args are in the member's own order (may be null when
// argCount is 0); they stay the caller's and are not cleared here. result
// (may be null) is set empty first, also when the call cannot be made, so
// the caller can always clear it. Returns E_POINTER for a null object or
// name, the lookup's HRESULT when the name is unknown, else Invoke's.
[[nodiscard]] HRESULT InvokeByName(IDispatch* obj, const wchar_t* name, WORD flags,
                                   const VARIANT* args, UINT argCount, VARIANT* result);
[[nodiscard]] HRESULT InvokeByName(IDispatch* obj, const wchar_t* name, WORD flags,
                                   InvokeArgs& args, VARIANT* result);

// Plain getters: property get, result coerced with VariantChangeType.
[[nodiscard]] bool GetPropertyDouble(IDispatch* obj, const wchar_t* name, double& out);
[[nodiscard]] bool GetPropertyLong(IDispatch* obj, const wchar_t* name, int& out);  // true reads -1
[[nodiscard]] std::wstring GetPropertyString(IDispatch* obj, const wchar_t* name);  // "" on failure

// Reads that tell a refusal from "nothing there", which the plain getters
// cannot: a text property, nothing when the program refused it (or there
// was no memory for it); an object property, false when refused, with out
// null then as for a property that gives no object.
[[nodiscard]] std::optional<std::wstring> TryGetPropertyString(IDispatch* obj, const wchar_t* name);
[[nodiscard]] bool TryGetPropertyObject(IDispatch* obj, const wchar_t* name, DispatchRef& out);

// Object results: only a non-null VT_DISPATCH counts.
[[nodiscard]] DispatchRef GetPropertyObject(IDispatch* obj, const wchar_t* name);
[[nodiscard]] DispatchRef InvokeWithIndex(IDispatch* obj, const wchar_t* name, int index);  // flags 3

// Puts (flags 4, named argument DISPID_PROPERTYPUT, no result wanted).
[[nodiscard]] HRESULT PutPropertyBool(IDispatch* obj, const wchar_t* name, bool value);
[[nodiscard]] HRESULT PutPropertyDouble(IDispatch* obj, const wchar_t* name, double value);
[[nodiscard]] HRESULT PutPropertyLong(IDispatch* obj, const wchar_t* name, int value);
[[nodiscard]] HRESULT PutPropertyString(IDispatch* obj, const wchar_t* name, const wchar_t* text);

// An object value: first DISPATCH_PROPERTYPUTREF without the named
// argument; when that is refused, a plain put with it. The object gets no
// extra reference from the call.
[[nodiscard]] HRESULT PutPropertyObject(IDispatch* obj, const wchar_t* name, IDispatch* value);

// Method (flags 1) without arguments or result (Delete, Refresh, Ungroup).
[[nodiscard]] HRESULT CallMethod(IDispatch* obj, const wchar_t* name);

// Method (flags 1) with one text argument and no result (BeginCommandGroup).
[[nodiscard]] HRESULT InvokeMethodWithText(IDispatch* obj, const wchar_t* name, const wchar_t* text);

// QueryInterface for IDispatch; null for a null pointer or a refusal.
[[nodiscard]] DispatchRef QueryDispatch(IUnknown* unknown);

// `Count` of a collection; 0 on failure. Only where a collection that will
// not answer may rightly be read as empty; elsewhere TryGetCount.
int GetCountProperty(IDispatch* obj);

// `Count` of a collection, or nothing when the program will not give it (a
// null collection, a refused read, a negative count): a refusal is then
// never read as "no items".
[[nodiscard]] std::optional<int> TryGetCount(IDispatch* obj);

// Application.ConvertUnits(value, from, to) as a method, coerced to double.
[[nodiscard]] bool InvokeConvertUnits(IDispatch* app, double value, int fromUnit, int toUnit,
                                      double& out);

// Application.AppWindow.Handle when IsWindow accepts it, else null.
[[nodiscard]] HWND GetAppWindowHandle(IDispatch* app);

// Reads a colour as RGB through a temporary copy; the caller's colour is
// never changed. Channels are read red, green, blue and stop at the first
// failure (those read keep their values); true only when all three were read.
[[nodiscard]] bool ColorToRgb(IDispatch* app, IDispatch* color, int& red, int& green, int& blue);

// Calls with an object result (Duplicate, CreateEllipse2, Combine ...):
// only a non-null VT_DISPATCH result counts; it comes back AddRef'ed.
[[nodiscard]] DispatchRef InvokeForObject(IDispatch* obj, const wchar_t* name, WORD flags,
                                          const VARIANT* args, UINT argCount);
[[nodiscard]] DispatchRef InvokeForObject(IDispatch* obj, const wchar_t* name, WORD flags,
                                          InvokeArgs& args);

// Takes the object out of a call's result: a held reference when it is a
// non-null VT_DISPATCH (no by-reference form), else null. The VARIANT is
// cleared either way.
[[nodiscard]] DispatchRef TakeObjectResult(VARIANT& result);

// ---- curve record arrays ----------------------------------------------

// The record array a call returned, when it is acceptable: type without
// VT_BYREF is VT_ARRAY|VT_RECORD (read through the reference when VT_BYREF
// is set), non-null, one dimension, 32-byte elements. Null otherwise. The
// array stays owned by the VARIANT.
[[nodiscard]] SAFEARRAY* AcceptedRecordArray(const VARIANT& v);

// Copies elements LBound..UBound of an accepted array (none when UBound <
// LBound). False when the array is not acceptable or its data cannot be
// accessed; records are then left untouched.
[[nodiscard]] bool CopyCurveRecords(SAFEARRAY* array, std::vector<CurveInfoRecord>& records);

// Curve.GetCurveInfo (flags 3, no arguments) into records. True when the
// array was read, also when it was empty; records untouched on failure.
[[nodiscard]] bool GetCurveRecords(IDispatch* curve, std::vector<CurveInfoRecord>& records);

// The record description carried by the array that Curve.GetCurveInfo
// returns (same acceptance rules); AddRef'ed for the caller, null on failure.
[[nodiscard]] IRecordInfo* GetCurveRecordInfo(IDispatch* curve);

// A one-dimensional VT_RECORD array, lower bound 0, one element per record,
// of the given description, with the records copied in. Null when it cannot
// be created or its element size is not 32. The description stays the
// caller's.
[[nodiscard]] SAFEARRAY* CreateCurveRecordArray(IRecordInfo* info, const CurveInfoRecord* records,
                                  std::size_t count);

// Curve.PutCurveInfo(array, count) as a method, the array as
// VT_ARRAY|VT_RECORD and the count as VT_I4. Takes the array over and
// destroys it after the call, also when the call cannot be made.
[[nodiscard]] HRESULT PutCurveRecordArray(IDispatch* curve, SAFEARRAY* array, int count);

// The whole write: record description from a fresh GetCurveInfo, new array,
// records copied in, PutCurveInfo. The call's HRESULT; E_POINTER for a null
// curve, E_FAIL when no array could be made.
[[nodiscard]] HRESULT PutCurveRecords(IDispatch* curve, const CurveInfoRecord* records,
                                      std::size_t count);
[[nodiscard]] inline HRESULT PutCurveRecords(IDispatch* curve,
                               const std::vector<CurveInfoRecord>& records) {
    return PutCurveRecords(curve, records.data(), records.size());
}

}  // namespace qkfw
