// A record description of plain bytes, as the curve record arrays carry:
// the records hold no references, so init, clear and copy are plain memory.
// One size, GUID and name per description; a type matches another of the
// same GUID. Any thread (the count is atomic); nothing throws.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <atomic>
#include <cstring>

namespace standin {

class ElementRecordInfo final : public IRecordInfo {
public:
    ElementRecordInfo(ULONG size, const GUID& guid, const wchar_t* name) : size_(size), guid_(guid), name_(name) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IRecordInfo)) {
            *out = static_cast<IRecordInfo*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Never frees itself: its owner keeps it while arrays may hold it; the
    // count is for leak checks.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

    HRESULT STDMETHODCALLTYPE RecordInit(PVOID p) override {
        if (!p) return E_INVALIDARG;
        std::memset(p, 0, size_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RecordClear(PVOID p) override { return p ? S_OK : E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE RecordCopy(PVOID from, PVOID to) override {
        if (!from || !to) return E_INVALIDARG;
        std::memmove(to, from, size_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetGuid(GUID* g) override {
        if (!g) return E_INVALIDARG;
        *g = guid_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override {
        if (!name) return E_INVALIDARG;
        *name = SysAllocString(name_);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetSize(ULONG* size) override {
        if (!size) return E_INVALIDARG;
        *size = size_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetField(PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFieldNoCopy(PVOID, LPCOLESTR, VARIANT*, PVOID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PutField(ULONG, PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PutFieldNoCopy(ULONG, PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFieldNames(ULONG* count, BSTR*) override {
        if (count) *count = 0;
        return E_NOTIMPL;
    }
    WINBOOL STDMETHODCALLTYPE IsMatchingType(IRecordInfo* other) override {
        GUID g;
        return other && SUCCEEDED(other->GetGuid(&g)) && IsEqualGUID(g, guid_);
    }
    PVOID STDMETHODCALLTYPE RecordCreate() override {
        void* p = CoTaskMemAlloc(size_);
        if (p) std::memset(p, 0, size_);
        return p;
    }
    HRESULT STDMETHODCALLTYPE RecordCreateCopy(PVOID from, PVOID* to) override {
        if (!from || !to) return E_INVALIDARG;
        *to = RecordCreate();
        if (!*to) return E_OUTOFMEMORY;
        std::memcpy(*to, from, size_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RecordDestroy(PVOID p) override {
        CoTaskMemFree(p);
        return S_OK;
    }

    ULONG Refs() const { return refs_.load(); }

private:
    std::atomic<ULONG> refs_{1};
    ULONG size_;
    GUID guid_;
    const wchar_t* name_;
};

}  // namespace standin
