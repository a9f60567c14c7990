// The automation plumbing every stand-in object shares: IUnknown/IDispatch,
// member lookup by name (case-insensitive, a hash per class built once, no
// allocation per call), the invoke rules (flags, named argument on puts),
// argument coercion, results, failures and the call log.
//
// A class lists its members in one table of name -> handlers; adding a
// member is one entry:
//   M::Prop(L"Name", [](ShapeObj& o, Call& c) { ... }, [](ShapeObj& o, Call& c) { ... }),
//   M::Method(L"Move", [](ShapeObj& o, Call& c) { ... }),
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "standin/model.h"

namespace standin {

// Lets the stand-in recognise its own objects when they come back as arguments.
extern const IID IID_IStandinObject;

class DispBase;

// One call as a handler sees it: arguments in the member's own order (the
// first argument first), a put's value apart, and the result.
class Call {
public:
    Call(DISPPARAMS* params, VARIANT* result, CallKind kind, UINT* argErr) noexcept;

    CallKind kind() const { return kind_; }
    UINT Count() const { return positional_; }
    bool Has(UINT i) const;  // given and not omitted
    HRESULT Arity(UINT min, UINT max) const;

    HRESULT Double(UINT i, double& out) const;
    HRESULT Finite(UINT i, double& out) const;  // also refuses NaN and infinities
    HRESULT Long(UINT i, int& out) const;
    HRESULT Bool(UINT i, bool& out) const;
    HRESULT Text(UINT i, std::wstring& out) const;
    HRESULT Object(UINT i, DispBase*& out) const;  // the stand-in's objects only
    template <class T>
    HRESULT ObjectOf(UINT i, T*& out) const;

    // All arguments at once, by the outputs' types (double: finite, int,
    // bool, std::wstring, a stand-in class pointer). The first `required`
    // must be given; later ones keep their values when omitted.
    template <class... A>
    HRESULT ArgsFrom(UINT required, A&... out) const;
    template <class... A>
    HRESULT Args(A&... out) const {
        return ArgsFrom(static_cast<UINT>(sizeof...(A)), out...);
    }

    HRESULT ValueDouble(double& out) const;
    HRESULT ValueFinite(double& out) const;
    HRESULT ValueLong(int& out) const;
    HRESULT ValueBool(bool& out) const;
    HRESULT ValueText(std::wstring& out) const;
    template <class T>
    HRESULT ValueObjectOf(T*& out) const;

    // Results. RetObject takes over the caller's reference.
    HRESULT Ret(double v);
    HRESULT RetLong(int v);
    HRESULT RetBool(bool v);
    HRESULT RetText(std::wstring_view v);
    HRESULT RetObject(DispBase* owned);
    HRESULT RetNothing();  // an object result with no object
    HRESULT RetVariant(VARIANT& moved);
    bool WantsResult() const { return result_ != nullptr; }

    // A refusal with a reason; the caller sees DISP_E_EXCEPTION and, when it
    // asked for one, the reason in EXCEPINFO.
    HRESULT Fail(std::wstring reason);
    const std::wstring& reason() const { return reason_; }

    const VARIANT* Arg(UINT i) const;  // null when out of range
    const VARIANT* Value() const;       // a put's value
    UINT RawCount() const { return params_ ? params_->cArgs : 0; }

private:
    HRESULT Coerce(const VARIANT* v, VARTYPE vt, VARIANT& out, UINT rawIndex) const;
    HRESULT ObjectFrom(const VARIANT* v, DispBase*& out, UINT rawIndex) const;
    UINT RawIndex(UINT i) const { return params_->cArgs - 1 - i; }

    DISPPARAMS* params_;
    VARIANT* result_;
    CallKind kind_;
    UINT positional_;
    UINT* argErr_;
    std::wstring reason_;
};

inline constexpr unsigned kHasMethod = 1;
inline constexpr unsigned kHasGet = 2;
inline constexpr unsigned kHasPut = 4;
inline constexpr unsigned kHasPutRef = 8;

// The member table of one class.
template <class T>
struct Member {
    using Fn = HRESULT (*)(T&, Call&);
    const wchar_t* name = L"";
    Fn get = nullptr;
    Fn put = nullptr;
    Fn method = nullptr;
    Fn putref = nullptr;

    static constexpr Member Prop(const wchar_t* n, Fn g, Fn p = nullptr, Fn pr = nullptr) {
        return {n, g, p, nullptr, pr};
    }
    static constexpr Member Method(const wchar_t* n, Fn m) { return {n, nullptr, nullptr, m, nullptr}; }
};

// Open-addressing hash of member names, case-insensitive.
class NameIndex {
public:
    NameIndex(std::vector<const wchar_t*> names);
    int Find(const wchar_t* name) const;  // -1 when unknown
    const wchar_t* Name(int i) const { return names_[static_cast<std::size_t>(i)]; }
    int Size() const { return static_cast<int>(names_.size()); }

private:
    std::vector<const wchar_t*> names_;
    std::vector<int> slots_;
    std::size_t mask_ = 0;
};

struct ClassInfo {
    const wchar_t* name;
    NameIndex index;
    std::vector<unsigned> kinds;  // kHas* per member
    int defaultMember;            // DISPID_VALUE, -1 for none
};

class DispBase : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                                     UINT* argErr) override;

    virtual const ClassInfo& Class() const = 0;
    Session& session() const { return *session_; }
    ULONG RefCount() const { return refs_.load(); }

protected:
    explicit DispBase(std::shared_ptr<Session> session);
    virtual ~DispBase();
    virtual HRESULT Dispatch(int member, CallKind kind, Call& c) = 0;
    // Objects whose model item is gone (a deleted shape) refuse every member.
    virtual bool Alive() const { return true; }

private:
    std::atomic<ULONG> refs_{1};
    std::shared_ptr<Session> session_;
};

template <class T>
ClassInfo MakeClassInfo(const wchar_t* className, std::span<const Member<T>> members,
                        const wchar_t* defaultName) {
    std::vector<const wchar_t*> names;
    std::vector<unsigned> kinds;
    for (const Member<T>& m : members) {
        names.push_back(m.name);
        kinds.push_back((m.method ? kHasMethod : 0u) | (m.get ? kHasGet : 0u) |
                        (m.put ? kHasPut : 0u) | (m.putref ? kHasPutRef : 0u));
    }
    NameIndex index(names);
    const int def = defaultName ? index.Find(defaultName) : -1;
    return ClassInfo{className, std::move(index), std::move(kinds), def};
}

// Base of every concrete class T, which provides
//   static constexpr const wchar_t* kClassName, kDefaultMember (or nullptr);
//   static std::span<const Member<T>> Members();
template <class T>
class DispObject : public DispBase {
public:
    static const ClassInfo& Info() {
        static const ClassInfo info = MakeClassInfo<T>(T::kClassName, T::Members(), T::kDefaultMember);
        return info;
    }
    const ClassInfo& Class() const override { return Info(); }

protected:
    using DispBase::DispBase;
    HRESULT Dispatch(int member, CallKind kind, Call& c) override {
        const Member<T>& m = T::Members()[static_cast<std::size_t>(member)];
        typename Member<T>::Fn fn = kind == CallKind::Get      ? m.get
                                    : kind == CallKind::Put    ? m.put
                                    : kind == CallKind::PutRef ? m.putref
                                                               : m.method;
        return fn(static_cast<T&>(*this), c);
    }
};

template <class T>
HRESULT Call::ObjectOf(UINT i, T*& out) const {
    DispBase* b = nullptr;
    if (HRESULT hr = Object(i, b); FAILED(hr)) return hr;
    if (&b->Class() != &T::Info()) {
        if (argErr_) *argErr_ = RawIndex(i);
        return DISP_E_TYPEMISMATCH;
    }
    out = static_cast<T*>(b);
    return S_OK;
}

namespace detail {
inline HRESULT ArgOf(const Call& c, UINT i, double& v) { return c.Finite(i, v); }
inline HRESULT ArgOf(const Call& c, UINT i, int& v) { return c.Long(i, v); }
inline HRESULT ArgOf(const Call& c, UINT i, bool& v) { return c.Bool(i, v); }
inline HRESULT ArgOf(const Call& c, UINT i, std::wstring& v) { return c.Text(i, v); }
template <class T>
HRESULT ArgOf(const Call& c, UINT i, T*& v) {
    return c.ObjectOf(i, v);
}
}  // namespace detail

template <class... A>
HRESULT Call::ArgsFrom(UINT required, A&... out) const {
    if (HRESULT hr = Arity(required, static_cast<UINT>(sizeof...(A))); FAILED(hr)) return hr;
    if constexpr (sizeof...(A) == 0) {
        return S_OK;
    } else {
        HRESULT hr = S_OK;
        UINT i = 0;
        auto one = [&](auto& v) {
            if (SUCCEEDED(hr) && (i < required || Has(i))) hr = detail::ArgOf(*this, i, v);
            ++i;
        };
        (one(out), ...);
        return hr;
    }
}

template <class T>
HRESULT Call::ValueObjectOf(T*& out) const {
    DispBase* b = nullptr;
    if (HRESULT hr = ObjectFrom(Value(), b, 0); FAILED(hr)) return hr;
    if (&b->Class() != &T::Info()) return DISP_E_TYPEMISMATCH;
    out = static_cast<T*>(b);
    return S_OK;
}

// The stand-in's own object behind an interface pointer, or null.
DispBase* StandinObject(IUnknown* unknown);

// Number of stand-in objects alive in the process (a leak check for tests).
long LiveObjectCount();

}  // namespace standin
