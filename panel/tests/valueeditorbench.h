// The value editors' test bench: an editor in the list editor's place, with the fake configuration proxy
// and the recording display at its far ends, keys sent as the list editor relays them.
#pragma once

#include "capparameditornolock.h"
#include "fakeconfigproxy.h"
#include "panelharness.h"
#include "scriptedparts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace valueeditors {

using namespace panelharness;
using Lines = std::vector<std::string>;

template <class Row>
requires requires(const Row& r)
{
    r.name;
}
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

template <class Row> std::string RowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// An editor in the list editor's place, with the configuration and the display at its far ends.
class EditorBench : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = EditorBench;
        // clang-format off
        static const RTActorClass& cls = RTActorClass::define<C>("EditorBench")
            .transitions({{"TOP", "portParamEdit", "*", &C::consume, rtStay}})
            .connectors({
                {"portParamEdit", "capParamEdit.portKeyPressEvent"},
                {"capParamEdit.portConfigMessages", "config.portConfigMessages[0]"},
                {"capParamEdit.portDisplayUpdate", "display.portDisplayUpdate[1]"},
            })
            .build();
        // clang-format on
        return cls;
    }
    RTRole capParamEdit {this, "capParamEdit", &CapParamEditorBase::rtClass, RTRole::Optional};
    RTRole config {this, "config", &FakeConfigProxy::rtClass, RTRole::Fixed};
    RTRole display {this, "display", &RecordingHardwareInterface::rtClass, RTRole::Fixed};
    RTProtocol portParamEdit {this, "portParamEdit", ProtocolParamEditControl.base(), {.isPublic = false}};
    RTFrame frame {this};

private:
    void consume() { }
};

// Sets $ZEL_PRODUCT_VARIANT for the editors made while it lives.
class Variant
{
public:
    explicit Variant(const char* name) { setenv("ZEL_PRODUCT_VARIANT", name, 1); }
    ~Variant() { unsetenv("ZEL_PRODUCT_VARIANT"); }
};

// The keys and traces every editor bench shares: keys sent as the list editor relays them, and what the
// editor told the list editor and the display.
struct KeyBench
{
    Harness h;
    EditorBench* top = h.start<EditorBench>();

    FakeConfigProxy* proxy() const { return dynamic_cast<FakeConfigProxy*>(top->config.occupant()); }
    void key(const char* signal)
    {
        h.onMain([&] { top->portParamEdit.send(signal); });
    }
    void keys(std::initializer_list<const char*> signals)
    {
        for (const char* s : signals)
            key(s);
    }
    // Press and release.
    void tap(const char* press, const char* release, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            keys({press, release});
    }
    void inc(int times = 1) { tap("sigAdjustIncButton", "sigAdjustIncButtonRelease", times); }
    void dec(int times = 1) { tap("sigAdjustDecButton", "sigAdjustDecButtonRelease", times); }
    void next(int times = 1) { tap("sigSelectNextButton", "sigSelectNextButtonRelease", times); }
    void previous(int times = 1) { tap("sigSelectPreviousButton", "sigSelectPreviousButtonRelease", times); }
    int keyHeld() { return h.trace().count({"EditorBench.portParamEdit", "sigKeyHeld"}); }
    // What the display was asked for, without the parameter drawings' prefix.
    Lines shown() { return h.trace().at("EditorBench/display"); }
    // What the editor told the list editor: the signals' names.
    Lines toList()
    {
        Lines out;
        for (const std::string& line : h.trace().at("EditorBench")) {
            if (line.rfind("portParamEdit", 0) != 0)
                continue;
            const std::size_t from = line.find(' ') + 1;
            out.push_back(line.substr(from, line.find('(', from) - from));
        }
        return out;
    }
};

struct Bench : KeyBench
{
    CapParamEditorNoLock* ed() const
    {
        return dynamic_cast<CapParamEditorNoLock*>(top->capParamEdit.occupant());
    }

    void editor(const RTActorClass& cls, eParam_t id, uint32_t value, bool keepTrace = false)
    {
        proxy()->config().SetUInt32(id, value);
        RTActorId made;
        h.onMain([&] { made = top->frame.incarnate(top->capParamEdit, cls, {.data = id}); });
        ASSERT_TRUE(made.isValid());
        if (!keepTrace)
            h.trace().clear();
    }
    // The values written so far.
    std::vector<int32_t> written() const
    {
        std::vector<int32_t> values;
        for (const FakeConfigProxy::Write& w : proxy()->writes())
            values.push_back(w.value);
        return values;
    }
    std::string state() const { return ed()->getCurrentStateString(); }
    // The writes as "Name=value" ("ClipToDelete=*").
    Lines writes() const
    {
        Lines out;
        for (const FakeConfigProxy::Write& w : proxy()->writes())
            out.push_back(
                GetDescriptor(w.id)->GetName() + "=" + (w.text ? w.string : std::to_string(w.value)));
        return out;
    }
    void changed(eParam_t id, int value)
    {
        h.onMain([&] { proxy()->paramChanged(id, value); });
    }
};

// The confirm-and-hold media editors: press, release, press (the confirmation), release, press held 2 s.
inline void ConfirmAndHold(Bench& b)
{
    b.keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease", "sigAdjustIncButton",
        "sigAdjustIncButtonRelease", "sigAdjustIncButton"});
}

inline std::string UserMessage(int number)
{
    return "portDisplayUpdate[1] sigInitUserStringMessage(" + std::to_string(number) + ")";
}

} // namespace valueeditors
