// A screen change through the display proxy (destroy the current look, incarnate the next, draw it, on the
// main controller, the request's dispatch included) beside the page redraw of the same pages alone, both
// over one in-memory configuration, on the LCD stand-in.
#include <benchmark/benchmark.h>

#include "displayfixture.h"
#include "look_enum_tavin.h"
#include "look_signed_tavin.h"
#include "param_enum.h"
#include "param_signed.h"
#include "tableconfig.h"

#include <memory>

namespace {

struct Tree
{
    displaytest::TempRoot root;
    looktest::ShmPrefix shm;
    panelharness::Harness harness;
    displaytest::DisplayTop* top = nullptr;

    Tree()
    {
        looktest::resetLcd();
        top = harness.start<displaytest::DisplayTop>();
    }
};

void BM_PageRedraw(benchmark::State& state)
{
    looktest::resetLcd();
    panelharness::TableConfig config;
    CParam_ZPX::_pConfigAccess = &config;
    CParam_Enum enumeration(eParamID_ScreenSaver, &config);
    enumeration.SetValue(2);
    CParam_Signed scene(eParamID_SceneLetter, &config);
    scene.SetValue(66);
    zel::ui::look::tavin::CLook_Enum enumPage(&enumeration);
    zel::ui::look::tavin::CLook_Signed scenePage(&scene);
    bool flip = false;
    for (auto _ : state) {
        if (flip)
            enumPage.UpdateLook();
        else
            scenePage.UpdateLook();
        flip = !flip;
    }
    CParam_ZPX::_pConfigAccess = nullptr;
}
BENCHMARK(BM_PageRedraw)->Unit(benchmark::kMicrosecond);

void BM_ScreenChange(benchmark::State& state)
{
    auto tree = std::make_unique<Tree>();
    const CParamDisplayMessage enumeration(eParamID_ScreenSaver, 2);
    const CParamDisplayMessage scene(eParamID_SceneLetter, 66);
    bool flip = false;
    for (auto _ : state) {
        tree->harness.onMain([&] { tree->top->sender.send("sigInitDisplay", flip ? enumeration : scene); });
        flip = !flip;
    }
    tree.reset();
}
BENCHMARK(BM_ScreenChange)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
