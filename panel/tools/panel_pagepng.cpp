// Draws one page of the panel from the running configuration service into a PNG, with the viewport list
// beside it (<out>.txt):
//   panel_pagepng <page> <out.png> [--timecode TEXT] [--input-timecode TEXT]
// Pages: transport, status (the page the transport state calls for), status-io, status-play,
// status-timecode, status-interval, param <NAME|ID> (the editing page of one parameter).
// The timecodes are the recorder's; while no recorder publishes them, the tool publishes TEXT (by default
// 01:00:00:00 and 10:00:00:00) under the same names for as long as it draws.
#include "display_tavin.h"
#include "look_enum_tavin.h"
#include "look_octets_tavin.h"
#include "look_preset_tavin.h"
#include "look_signed_tavin.h"
#include "look_status_interval_record_tavin.h"
#include "look_status_io_tavin.h"
#include "look_status_play_tavin.h"
#include "look_status_timecode_tavin.h"
#include "look_string_tavin.h"
#include "look_transport_tavin.h"
#include "lookfactory.h"
#include "timecode.h"

#include "mirex/shmstring.h"
#include "paramstore/paramstore.h"
#include "ramtex/ramtexsim.h"
#include "zel/usage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace zel::ui::look;
using namespace zel::ui::look::tavin;

// The recorder's timecode string `name`, or one this tool publishes while no recorder does.
class RecorderTimecode
{
public:
    RecorderTimecode(const char* name, const std::string& text)
        : _string(panelShmName(name).c_str())
    {
        char probe[16];
        if (_string.get(probe, int(sizeof probe)) >= 0)
            return;
        // The recorder's room for the text.
        if (_string.create(64) && _string.set(text.c_str()))
            std::fprintf(stderr, "panel_pagepng: no recorder publishes %s: showing %s\n", name, text.c_str());
        else
            std::fprintf(stderr, "panel_pagepng: cannot publish %s\n", name);
    }

private:
    ShmString _string;
};

// What one page needs while it draws: its model and its look.
struct Drawn
{
    std::unique_ptr<CParam> model;
    std::unique_ptr<Look> look;
};

Drawn statusPage(Config* config, const std::function<Look*(CStatusModeParam*)>& make)
{
    auto model = std::make_unique<CStatusModeParam>(eParamID_TransportState, config);
    Look* look = make(model.get());
    return {std::move(model), std::unique_ptr<Look>(look)};
}

// A model of `id` with its value read, and its editing look.
template <class Model, class Page> Drawn editingPage(eParam_t id, Config* config)
{
    auto model = std::make_unique<Model>(id, config);
    model->ReadValueFromConfig();
    auto look = std::make_unique<Page>(model.get());
    return {std::move(model), std::move(look)};
}

// The editing page of a parameter, chosen by its descriptor's type as the display proxy chooses the look
// capsule.
Drawn parameterPage(Config* config, const std::string& which, std::string& error)
{
    const ParamDescriptor* descriptor = GetDescriptor(which);
    if (!descriptor) {
        char* end = nullptr;
        const unsigned long long number = std::strtoull(which.c_str(), &end, 0);
        if (!which.empty() && *end == 0 && number <= 0xFFFFFFFFull)
            descriptor = config->GetParamDescriptor(static_cast<eParam_t>(number));
    }
    if (!descriptor) {
        error = "no parameter " + which;
        return {};
    }
    const eParam_t id = descriptor->GetID();
    switch (descriptor->GetType()) {
    case eCParam_Enum:
        return editingPage<CParam_Enum, CLook_Enum>(id, config);
    case eCParam_Signed:
    case eCParam_Percentage:
    case eCParam_Signed_Display:
    case eCParam_Signed_Double:
        if (id == eParamID_PresetRecall || id == eParamID_PresetStore)
            return editingPage<CParam_Signed, CLook_Preset>(id, config);
        return editingPage<CParam_Signed, CLook_Signed>(id, config);
    case eCParam_Octets:
    case eCParam_OctetsMask:
    case eCParam_IPAddress:
        return editingPage<CParam_Octets, CLook_Octets>(id, config);
    case eCParam_32CharString:
    case eCParam_String:
        return editingPage<CParam_String, CLook_String>(id, config);
    default:
        error = which + " has no editing page (type " + std::to_string(descriptor->GetType()) + ")";
        return {};
    }
}

const char* const kUsage
    = "usage: panel_pagepng <page> <out.png> [--timecode TEXT] [--input-timecode TEXT]\n"
      "pages: transport, status, status-io, status-play, status-timecode, status-interval,\n"
      "       param <NAME|ID>\n"
      "  Draws the page from the configuration service ($ZEL_PARAMSTORE_PORT) into <out.png> and the\n"
      "  viewport list into <out>.txt; the timecodes default to 01:00:00:00 and 10:00:00:00.\n";

const char* const kPages[]
    = {"transport", "status", "status-io", "status-play", "status-timecode", "status-interval", "param"};

int refuse(const std::string& problem)
{
    return zel::refuseArgument("panel_pagepng", problem, kUsage);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> words;
    std::string timecode = "01:00:00:00";
    std::string inputTimecode = "10:00:00:00";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (zel::isHelpArgument(argv[i]))
            return zel::printUsage(kUsage);
        if (arg == "--timecode" || arg == "--input-timecode") {
            if (i + 1 == argc)
                return refuse(arg + " needs a value");
            (arg == "--timecode" ? timecode : inputTimecode) = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return refuse("unknown option " + arg);
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty())
        return refuse("no page named");
    const std::string page = words[0];
    if (std::find(std::begin(kPages), std::end(kPages), page) == std::end(kPages))
        return refuse("unknown page " + page);
    const size_t expected = page == "param" ? 3 : 2;
    if (words.size() < expected)
        return refuse(
            page == "param" ? "param needs a parameter and an output file" : "no output file named");
    if (words.size() > expected)
        return refuse("unexpected argument " + words[expected]);
    const std::string parameter = page == "param" ? words[1] : std::string();
    const std::string out = words[expected - 1];

    std::unique_ptr<Config> config(GetMappingConfig("udp", true, false));
    if (!config) {
        std::fprintf(stderr, "%s: no configuration service at %s\n", argv[0], GetConfigURI("udp").c_str());
        return 1;
    }
    CParam_ZPX::_pConfigAccess = config.get();
    // Only the pages that show a timecode publish one.
    std::optional<RecorderTimecode> shown;
    if (page == "transport")
        shown.emplace("/mox_currentTimecode", timecode);
    else if (page == "status-timecode")
        shown.emplace("/mox_inputTimecode", inputTimecode);

    _rPanelDisplay.Init();
    InitializeGraphicsWindow();

    Drawn d;
    std::string error;
    Config* c = config.get();
    if (page == "transport") {
        auto model = std::make_unique<CTransportModeParam>(eParamID_TransportState, c);
        d.look = std::make_unique<CLook_Transport>(model.get());
        d.model = std::move(model);
    } else if (page == "status") {
        d = statusPage(c, [](CStatusModeParam* m) { return CLookFactory::CreateInstance(m); });
    } else if (page == "status-io") {
        d = statusPage(c, [](CStatusModeParam* m) { return new CLook_Status_IO(m); });
    } else if (page == "status-play") {
        d = statusPage(c, [](CStatusModeParam* m) { return new CLook_Status_Play(m); });
    } else if (page == "status-timecode") {
        d = statusPage(c, [](CStatusModeParam* m) { return new CLook_Status_Timecode(m); });
    } else if (page == "status-interval") {
        d = statusPage(c, [](CStatusModeParam* m) { return new CLook_Status_Interval_Record(m); });
    } else {
        d = parameterPage(c, parameter, error);
    }
    if (!d.look) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.empty() ? "no page for this model" : error.c_str());
        return 1;
    }
    d.look->UpdateLook();

    if (!ramtexsim::writeScreen(out, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    CParam_ZPX::_pConfigAccess = nullptr;
    return 0;
}
