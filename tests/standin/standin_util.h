// A stand-in application with one document holding a small known drawing,
// in millimetres, for the stand-in's own tests.
#pragma once

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "standin/standin.h"

namespace qktest {

// COM for the calling thread, apartment-threaded as the program's UI thread.
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

// The drawing (millimetres, y up), back to front on "Layer 1":
//   rect     rectangle 10,20 .. 40,60, named "box", red fill, outline 0.5
//   ellipse  ellipse centre 100,50, radii 20 x 10
//   curve    a curve: a closed sub-path (line, cubic, line back) and an open
//            straight sub-path
//   group    a group of two rectangles, groupA (120,120 10x10) and groupB (140,120 10x5)
// rect and ellipse are selected, in that order.
struct World {
    ComScope com;
    std::shared_ptr<standin::Application> model;
    std::shared_ptr<standin::Document> doc;
    IDispatch* app = nullptr;
    int layer = 0;
    int rect = 0, ellipse = 0, curve = 0, group = 0, groupA = 0, groupB = 0;

    World() {
        model = std::make_shared<standin::Application>();
        doc = model->NewDocument(L"drawing");
        doc->unit = standin::kUnitMillimetre;
        layer = doc->ActiveLayer();
        rect = doc->AddRectangle(layer, 10.0, 20.0, 30.0, 40.0);
        {
            standin::ShapeRecord* r = doc->Edit(rect);
            r->name = L"box";
            r->fill.type = standin::kFillUniform;
            r->fill.color = standin::ColorValue::Rgb(200, 30, 40);
            r->outline.width = 0.5;
        }
        ellipse = doc->AddEllipse(layer, 100.0, 50.0, 20.0, 10.0);
        curve = doc->AddCurve(layer, SampleCurve());
        groupA = doc->AddRectangle(layer, 120.0, 120.0, 10.0, 10.0);
        groupB = doc->AddRectangle(layer, 140.0, 120.0, 10.0, 5.0);
        group = doc->Group({groupA, groupB});
        doc->ClearSelection();
        doc->Select(rect, true);
        doc->Select(ellipse, true);
        doc->MarkClean();
        app = standin::NewApplicationObject(model);
    }
    ~World() {
        if (app) app->Release();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Closed: (50,100) line to (80,100), cubic via (90,100),(90,130) to (80,130),
    // line back to (50,100). Open: (60,150) line to (70,160).
    static standin::CurveData SampleCurve() {
        standin::CurveData c;
        standin::SubPathData a;
        a.x = 50.0, a.y = 100.0;
        standin::SegmentData s1;
        s1.x = 80.0, s1.y = 100.0;
        standin::SegmentData s2;
        s2.curve = true;
        s2.c1x = 90.0, s2.c1y = 100.0, s2.c2x = 90.0, s2.c2y = 130.0, s2.x = 80.0, s2.y = 130.0;
        standin::SegmentData s3;
        s3.x = 50.0, s3.y = 100.0;
        a.segments = {s1, s2, s3};
        a.closed = true;
        standin::SubPathData b;
        b.x = 60.0, b.y = 150.0;
        standin::SegmentData t;
        t.x = 70.0, t.y = 160.0;
        b.segments = {t};
        c.subPaths = {a, b};
        return c;
    }

    // A new reference to one shape's automation object.
    IDispatch* Shape(int id) const { return standin::NewShapeObject(doc, id); }
};

// Calls one member on a raw IDispatch: args in the member's order.
inline HRESULT RawInvoke(IDispatch* obj, const wchar_t* name, WORD flags, std::vector<VARIANT> args,
                         VARIANT* result, bool namedPut = false, EXCEPINFO* excep = nullptr,
                         UINT* argErr = nullptr) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR n = const_cast<LPOLESTR>(name);
    HRESULT hr = obj->GetIDsOfNames(IID_NULL, &n, 1, 0x400, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> rev(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS dp = {rev.empty() ? nullptr : rev.data(), namedPut ? &put : nullptr, static_cast<UINT>(rev.size()),
                     namedPut ? 1u : 0u};
    if (result) VariantInit(result);
    return obj->Invoke(id, IID_NULL, 0x400, flags, &dp, result, excep, argErr);
}

inline VARIANT R8(double v) {
    VARIANT x;
    VariantInit(&x);
    V_VT(&x) = VT_R8;
    V_R8(&x) = v;
    return x;
}

inline VARIANT I4(int v) {
    VARIANT x;
    VariantInit(&x);
    V_VT(&x) = VT_I4;
    V_I4(&x) = v;
    return x;
}

inline VARIANT Omitted() {
    VARIANT x;
    VariantInit(&x);
    V_VT(&x) = VT_ERROR;
    V_ERROR(&x) = DISP_E_PARAMNOTFOUND;
    return x;
}

// A sub-path of straight segments through the points, from the first.
inline standin::SubPathData PolylinePath(const std::vector<std::pair<double, double>>& pts, bool closed) {
    standin::SubPathData sp;
    sp.x = pts[0].first, sp.y = pts[0].second;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        standin::SegmentData s;
        s.x = pts[i].first, s.y = pts[i].second;
        sp.segments.push_back(s);
    }
    sp.closed = closed;
    return sp;
}

// Every node of a curve, sub-path by sub-path, start first.
inline std::vector<std::pair<double, double>> Nodes(const standin::CurveData& c) {
    std::vector<std::pair<double, double>> out;
    for (const standin::SubPathData& sp : c.subPaths)
        for (int i = 0; i < sp.NodeCount(); ++i) {
            double x, y;
            sp.Node(i, x, y);
            out.emplace_back(x, y);
        }
    return out;
}

// Every point that defines a curve (nodes and control points), in order.
inline std::vector<std::pair<double, double>> Points(const standin::CurveData& c) {
    std::vector<std::pair<double, double>> out;
    for (const standin::SubPathData& sp : c.subPaths) {
        out.emplace_back(sp.x, sp.y);
        for (const standin::SegmentData& s : sp.segments) {
            if (s.curve) {
                out.emplace_back(s.c1x, s.c1y);
                out.emplace_back(s.c2x, s.c2y);
            }
            out.emplace_back(s.x, s.y);
        }
    }
    return out;
}

}  // namespace qktest
