// COM for the calling thread, apartment-threaded as the drawing program's
// UI thread is, for an export that may be the thread's first COM user.
// Every successful initialisation (also S_FALSE, already initialised) is
// matched by one uninitialisation; a thread in another apartment is left
// as it is.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

namespace qkfw {

class ComApartment {
public:
    ComApartment() noexcept : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT hr_;
};

}  // namespace qkfw
