// Scenario files of the simulated board (JSON):
//
//   {
//     "sdi": [ {"present": true, "valid": true, "format": 29, "rgb": false, "map": 1,
//               "vpidPresent": true, "vpidValid": true, "audio": true}, ... up to 4 ],
//     "reference": {"present": true, "format": 19},
//     "ltc":   {"present": true, "start": "10:00:00:00", "dropFrame": false, "userBits": 0},
//     "rp188": {"present": true, "start": "01:00:00:00"},
//     "anc": [ {"frame": 5, "line": 9, "did": 82, "sdid": 81, "data": [3]} ],
//     "clock": {"mode": "realtime", "speed": 1.0},   (speed 0.01 to 100)
//     "ringSize": 16,
//     "devices": 1,
//     "productId": 65537,           (the boot widget's product id, default kDefaultProductId)
//     "hardwareState": "sleep",     (enable, disable, sleep or a number; default enable)
//     "failures": [ {"call": "FindLocalDevices", "status": -2, "count": -1} ],   (as injectFailure)
//     "removedWidgets": [ [76, 0] ],    "otherClassWidgets": [ [76, 0] ]   (type, index)
//     "boards": [ {"kind": 5, "id": 4660} ],   (kind and id by board index; "devices" follows when absent)
//     "registers": [ ["0xD0000000", "0x1000"], [0, 65536] ]   (register windows: base, size; 0 to 12)
//   }
//
// Every key is optional; inputs not listed are unplugged.
#include "grv4simboard.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace grv4sim {

namespace {

// A missing key and a value of another type both give the fallback, because cJSON's lookups and
// type tests accept null. That also makes a null `object` harmless.
bool flag(const cJSON* object, const char* key, bool fallback)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsBool(item) ? cJSON_IsTrue(item) : fallback;
}

// Follows the same fallback rule as flag(). The result is cJSON's int view of the number, so
// values that need the full unsigned 32-bit range go through word() instead.
int number(const cJSON* object, const char* key, int fallback)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsNumber(item) ? item->valueint : fallback;
}

// A 32-bit number given as a JSON number or a C-notation text ("0xD0000000"); `fallback` when absent.
bool word(const cJSON* item, uint32_t& value, uint32_t fallback)
{
    if (!item) {
        value = fallback;
        return true;
    }
    // A double holds each 32-bit integer exactly. The range is tested before the cast because
    // converting an out-of-range double to an integer is undefined.
    if (cJSON_IsNumber(item)) {
        if (item->valuedouble < 0 || item->valuedouble > 4294967295.0)
            return false;
        value = static_cast<uint32_t>(item->valuedouble);
        return true;
    }
    // A leading minus is refused here because strtoull would accept it and wrap the value round.
    const char* text = cJSON_GetStringValue(item);
    if (!text || !*text || *text == '-')
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so it has to start at
    // zero. Base 0 follows C notation: "0x1000" is 4096, "16" is 16 and "010" is 8.
    errno = 0;
    const unsigned long long number = std::strtoull(text, &end, 0);
    // The end pointer must have reached the terminator, so "12k" is refused instead of being read
    // as 12.
    if (errno != 0 || *end != '\0' || number > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(number);
    return true;
}

// Reads four numbers and the separator before the frames, which is why five conversions are
// expected. "01:00:00;02" is drop-frame because of its semicolon; another character there means
// non-drop. `tc` may be partly filled when the result is false.
bool parseTimecode(const char* text, Timecode& tc)
{
    char sep = ':';
    if (!text || std::sscanf(text, "%d:%d:%d%c%d", &tc.hours, &tc.minutes, &tc.seconds, &sep, &tc.frames) != 5)
        return false;
    tc.dropFrame = sep == ';';
    // The rate is not known here, so frames are merely held below 60.
    return tc.hours >= 0 && tc.hours < 24 && tc.minutes >= 0 && tc.minutes < 60 && tc.seconds >= 0 &&
           tc.seconds < 60 && tc.frames >= 0 && tc.frames < 60;
}

bool timecodeSignal(const cJSON* object, TimecodeSignal& signal, std::string& error)
{
    // Naming the signal in the file is enough to plug it in; "present" is needed to say otherwise.
    signal.present = flag(object, "present", true);
    const cJSON* start = cJSON_GetObjectItemCaseSensitive(object, "start");
    // A start that is not a string yields a null text, which parseTimecode refuses.
    if (start && !parseTimecode(cJSON_GetStringValue(start), signal.start)) {
        error = "bad timecode start";
        return false;
    }
    // An explicit "dropFrame" key overrides what the separator said; without the key the separator
    // decides.
    signal.start.dropFrame = flag(object, "dropFrame", signal.start.dropFrame);
    signal.start.userBits = static_cast<uint32_t>(number(object, "userBits", 0));
    return true;
}

} // namespace

// Works in two phases. Everything that can be refused is first parsed into locals, with `reason`
// recording a problem, and the board's setters run after that. A refused file therefore leaves the
// board as it was. With several problems the last one found is reported.
bool Board::loadScenario(const std::string& path, std::string* error)
{
    std::string reason;
    std::ifstream file(path);
    if (!file) {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    cJSON* root = cJSON_Parse(text.str().c_str());
    // A syntax error makes cJSON_Parse return null, which fails this test as well, and
    // cJSON_Delete accepts null.
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        if (error)
            *error = "not a JSON object: " + path;
        return false;
    }

    // Four entries exist from the start, so inputs missing from the file are also applied, with
    // their default state.
    std::array<SdiInputSignal, 4> sdi{};
    const cJSON* inputs = cJSON_GetObjectItemCaseSensitive(root, "sdi");
    int index = 0;
    const cJSON* input = nullptr;
    cJSON_ArrayForEach(input, inputs)
    {
        // Entries beyond the fourth are ignored, not treated as an error.
        if (index >= 4)
            break;
        SdiInputSignal& s = sdi[index++];
        s.present = flag(input, "present", true);
        // Validity follows presence unless stated, so {"present": false} alone is also not valid
        // and escapes the format check below.
        s.valid = flag(input, "valid", s.present);
        s.vpidPresent = flag(input, "vpidPresent", true);
        s.vpidValid = flag(input, "vpidValid", true);
        s.format = static_cast<GRV4VideoFormat>(number(input, "format", 0));
        s.rgb = flag(input, "rgb", false);
        s.map = static_cast<GRV4TransportMap>(number(input, "map", GRV4_TransportMap_SingleLink));
        s.embeddedAudio = flag(input, "audio", true);
        // A format is required just for a valid signal. `index` has already moved on, so the
        // message counts inputs from 1.
        if (s.valid && !GRV4VideoFormatInfo::IsValidFormat(s.format))
            reason = "unknown format on SDI input " + std::to_string(index);
    }

    // Both signals are applied later even when their keys are absent, which puts the defaults back
    // on a board that had others.
    TimecodeSignal ltc, rp188;
    if (const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, "ltc"))
        timecodeSignal(item, ltc, reason);
    if (const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, "rp188"))
        timecodeSignal(item, rp188, reason);

    // The item is kept so that the state is applied just when the file names one; the Enable below
    // is a placeholder until then.
    const cJSON* stateItem = cJSON_GetObjectItemCaseSensitive(root, "hardwareState");
    int hardwareState = GRV4_HardwareState_Enable;
    if (const cJSON* item = stateItem) {
        const char* text = cJSON_GetStringValue(item);
        // A number is taken as it stands, while a text must be one that parseHardwareState knows.
        if (cJSON_IsNumber(item))
            hardwareState = item->valueint;
        else if (!text || !parseHardwareState(text, hardwareState))
            reason = "bad hardwareState";
    }
    // Holds its own copy of the call name, so the list does not depend on the JSON tree.
    struct Failure
    {
        std::string call;
        int status;
        int count;
    };
    std::vector<Failure> failures;
    const cJSON* failure = nullptr;
    cJSON_ArrayForEach(failure, cJSON_GetObjectItemCaseSensitive(root, "failures"))
    {
        const char* call = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(failure, "call"));
        // The call name is the one required key; status falls back to GRV4_Status_Failure and
        // count to -1.
        if (!call)
            reason = "a failure without its call";
        else
            failures.push_back(
                {call, number(failure, "status", GRV4_Status_Failure), number(failure, "count", -1)});
    }
    // Ties a scenario key to the Board method that applies it, so both widget lists share one
    // parsing loop and one applying loop.
    struct WidgetFault
    {
        const char* key;
        void (Board::*apply)(GRV4WidgetType, unsigned);
    };
    const WidgetFault widgetFaults[]
        = {{"removedWidgets", &Board::removeWidget}, {"otherClassWidgets", &Board::replaceWidgetClass}};
    // The pointers lead into widgetFaults above, which lives until the function returns.
    std::vector<std::pair<const WidgetFault*, std::pair<GRV4WidgetType, unsigned>>> widgets;
    for (const WidgetFault& fault : widgetFaults) {
        const cJSON* widget = nullptr;
        cJSON_ArrayForEach(widget, cJSON_GetObjectItemCaseSensitive(root, fault.key))
        {
            const cJSON* type = cJSON_GetArrayItem(widget, 0);
            const cJSON* index = cJSON_GetArrayItem(widget, 1);
            // An entry that is too short gives a null item, which is not a number and so is
            // refused here. The index must not be negative because it becomes unsigned.
            if (!cJSON_IsNumber(type) || !cJSON_IsNumber(index) || index->valueint < 0)
                reason = std::string("bad entry in ") + fault.key;
            else
                widgets.push_back({&fault,
                    {static_cast<GRV4WidgetType>(type->valueint), static_cast<unsigned>(index->valueint)}});
        }
    }

    std::vector<BoardIdentity> boards;
    const cJSON* boardItem = nullptr;
    cJSON_ArrayForEach(boardItem, cJSON_GetObjectItemCaseSensitive(root, "boards"))
    {
        BoardIdentity identity;
        identity.kind = number(boardItem, "kind", identity.kind);
        const cJSON* id = cJSON_GetObjectItemCaseSensitive(boardItem, "id");
        // Without an id a board gets its position counted from 1: the list is still one short at
        // this point, so the first board gets 1 and the second 2.
        if (!word(id, identity.id, uint32_t(boards.size() + 1)))
            reason = "bad board id";
        boards.push_back(identity);
    }
    // An empty list differs from a missing key: it is applied as a board with no register windows,
    // while a missing key leaves the windows alone.
    const cJSON* registersItem = cJSON_GetObjectItemCaseSensitive(root, "registers");
    std::vector<std::pair<uint32_t, uint32_t>> registers;
    const cJSON* window = nullptr;
    cJSON_ArrayForEach(window, registersItem)
    {
        const cJSON* baseItem = cJSON_GetArrayItem(window, 0);
        const cJSON* sizeItem = cJSON_GetArrayItem(window, 1);
        uint32_t base = 0, size = 0;
        // The null tests come first because word() takes a null item as "absent" and would quietly
        // supply 0 for a missing base or size.
        if (!baseItem || !sizeItem || !word(baseItem, base, 0) || !word(sizeItem, size, 0))
            reason = "bad entry in registers";
        registers.emplace_back(base, size);
    }

    const cJSON* clockItem = cJSON_GetObjectItemCaseSensitive(root, "clock");
    const cJSON* speedItem = cJSON_GetObjectItemCaseSensitive(clockItem, "speed");
    // A missing speed is fine, but one that is present must be a number within the limits, so a
    // text such as "2" is refused.
    if (speedItem && !(cJSON_IsNumber(speedItem) && speedItem->valuedouble >= kMinClockSpeed
                          && speedItem->valuedouble <= kMaxClockSpeed))
        reason = "clock speed outside " + std::to_string(kMinClockSpeed) + " to " + std::to_string(kMaxClockSpeed);

    const cJSON* productItem = cJSON_GetObjectItemCaseSensitive(root, "productId");
    uint32_t productId = 0;
    // A productId that is not a number is skipped here and again when applying; a number that does
    // not fit 32 bits is an error.
    if (cJSON_IsNumber(productItem) && !word(productItem, productId, 0))
        reason = "productId outside 0 to 0xFFFFFFFF";

    // The gate between the phases: nothing on the board has been touched before this point, and
    // nothing after it can refuse the file.
    if (!reason.empty()) {
        cJSON_Delete(root);
        if (error)
            *error = reason;
        return false;
    }

    // From here on the values go to the board. The JSON tree must stay alive, since several
    // settings are still read from it.
    for (int i = 0; i < 4; ++i)
        setSdiInput(i, sdi[i]);
    setLtc(ltc);
    setRp188(rp188);
    if (const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, "reference"))
        setReference({flag(item, "present", true), static_cast<GRV4VideoFormat>(number(item, "format", 0))});
    const cJSON* packet = nullptr;
    cJSON_ArrayForEach(packet, cJSON_GetObjectItemCaseSensitive(root, "anc"))
    {
        AncPacket p;
        p.line = static_cast<uint16_t>(number(packet, "line", 9));
        p.did = static_cast<uint8_t>(number(packet, "did", 0));
        p.sdid = static_cast<uint8_t>(number(packet, "sdid", 0));
        const cJSON* byte = nullptr;
        // Data values are narrowed to a byte, so 258 would be stored as 2.
        cJSON_ArrayForEach(byte, cJSON_GetObjectItemCaseSensitive(packet, "data"))
            p.data.push_back(static_cast<uint8_t>(byte->valueint));
        addAncPacket(static_cast<uint64_t>(number(packet, "frame", 0)), p);
    }
    if (cJSON_GetObjectItemCaseSensitive(root, "ringSize"))
        setProResRingSize(number(root, "ringSize", 16));
    if (cJSON_IsNumber(productItem))
        setProductId(productId);
    if (stateItem)
        setHardwareState(hardwareState);
    for (const Failure& f : failures)
        injectFailure(f.call, f.status, f.count);
    // Calls the method stored with the entry's key, removeWidget or replaceWidgetClass, on this
    // board.
    for (const auto& [fault, widget] : widgets)
        (this->*fault->apply)(widget.first, widget.second);
    if (!boards.empty())
        setBoardIdentities(boards);
    if (registersItem)
        setRegisterWindows(registers);
    // An explicit "devices" wins over the length of the board list; with two boards and no such
    // key the count becomes 2.
    if (cJSON_GetObjectItemCaseSensitive(root, "devices"))
        setDeviceCount(number(root, "devices", 1));
    else if (!boards.empty())
        setDeviceCount(static_cast<int>(boards.size()));
    if (const cJSON* clock = cJSON_GetObjectItemCaseSensitive(root, "clock")) {
        const char* mode = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(clock, "mode"));
        const cJSON* speed = cJSON_GetObjectItemCaseSensitive(clock, "speed");
        // Real time needs the exact text "realtime"; a clock without a mode, or with another one,
        // is manual. The speed falls back to 1.0.
        setClockMode(mode && std::string(mode) == "realtime" ? ClockMode::RealTime : ClockMode::Manual,
                     cJSON_IsNumber(speed) ? speed->valuedouble : 1.0);
    }
    cJSON_Delete(root);
    return true;
}

} // namespace grv4sim
