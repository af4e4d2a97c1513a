// paramctl: drive the configuration service by hand or from scripts.
//   paramctl get NAME|ID          prints the value (integers in decimal, texts as they are, data in hex,
//                                 an alarm as its state, severity and messages)
//   paramctl set NAME|ID VALUE    integers in decimal or 0x hex, or an enumeration text; data in hex
//   paramctl watch [COUNT]        prints every change until interrupted (or COUNT changes)
//   paramctl list                 every parameter with its value
//   paramctl describe NAME|ID     the parameter's descriptor
//   paramctl reset                factory reset
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "msgschema/alarms.pb.h"
#include "paramstore/paramstore.h"
#include "zel/usage.h"

namespace {

// Turns one command line into a descriptor lookup or a request to the service, and prints the
// result. main() checks the command and its argument count against kCommands, creates the
// descriptors, and only then connects, which describe doesn't need. Reading and writing values
// split the same way: a maximum length of zero means an integer, and otherwise the descriptor's
// class decides between data and text. Results go to stdout and error messages to stderr, so
// scripts can read the output alone.
const char* const kUsage
    = "usage: paramctl get NAME|ID | set NAME|ID VALUE | watch [COUNT] | list | describe NAME|ID | reset\n"
      "  get       the value: integers in decimal, texts as they are, data in hex, alarms as text\n"
      "  set       integers in decimal or 0x hex, or an enumeration text; data in hex\n"
      "  watch     every change as the service sends it, until interrupted or after COUNT changes\n"
      "  list      every parameter with its value\n"
      "  describe  the parameter's descriptor (no service needed)\n"
      "  reset     factory reset\n"
      "The service is found at $ZEL_PARAMSTORE_PORT / $ZEL_PARAMSTORE_EVENTS_PORT (43110 / 63110).\n";

// The result goes back through main() as the exit status, so callers return it directly.
int refuse(const std::string& problem)
{
    return zel::refuseArgument("paramctl", problem, kUsage);
}

// The commands and how many words follow each.
struct Command
{
    const char* name;
    // The program and command names aren't counted: "paramctl set NAME VALUE" has two arguments
    // although argc is 4.
    int minArguments;
    int maxArguments;
};

// clang-format off
const Command kCommands[] = {
    {"get",      1, 1},
    {"set",      2, 2},
    {"watch",    0, 1},
    {"list",     0, 0},
    {"describe", 1, 1},
    {"reset",    0, 0},
};
// clang-format on

ParamDescriptor* lookup(const std::string& what)
{
    // Names are tried before numbers, so a parameter whose name looks like a number is still found
    // by name.
    if (ParamDescriptor* d = GetDescriptor(what))
        return d;
    // The prefix is 9 characters long, so "eParamID_Foo" is looked up as "Foo". If that fails too,
    // the word goes on to the number test.
    if (what.rfind("eParamID_", 0) == 0)
        if (ParamDescriptor* d = GetDescriptor(what.substr(9)))
            return d;
    char* end = nullptr;
    unsigned long long id = std::strtoull(what.c_str(), &end, 0);
    // *end must be the terminator, so "12abc" is no id. The empty string needs its own test
    // because it would otherwise pass as 0. The upper bound also stops "-1", which strtoull wraps
    // to the largest 64-bit number.
    if (!what.empty() && *end == '\0' && id <= 0xffffffffULL)
        return GetDescriptor(static_cast<eParam_t>(id));
    return nullptr;
}

std::string hexOf(const std::string& bytes)
{
    std::string out;
    char buf[3];
    // The unsigned type matters: where char is signed, byte 0xab would widen to ffffffab, and buf,
    // with room for two digits and the terminator, would keep "ff".
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

// Takes two digits for each byte, so "0aff" gives the bytes 0a and ff, and an empty text gives
// empty data. After a bad pair, out holds the bytes read so far, so it may be used only when the
// result is true.
bool bytesOfHex(const std::string& hex, std::string& out)
{
    if (hex.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        std::string pair = hex.substr(i, 2);
        long v = std::strtol(pair.c_str(), &end, 16);
        if (*end)
            return false;
        out.push_back(static_cast<char>(v));
    }
    return true;
}

// A null descriptor gives false, since dynamic_cast of a null pointer is null.
bool isData(const ParamDescriptor* d) { return dynamic_cast<const DataDescriptor*>(d) != nullptr; }

// An alarm parameter's message as a line: state, severity, each error's text and code, when it was raised.
// Bytes that are no alarm message stay in hex.
std::string alarmText(const std::string& bytes)
{
    zel::alarms::Alarm alarm;
    if (!alarm.ParseFromString(bytes))
        return hexOf(bytes);
    std::string text = alarm.state() == zel::alarms::Alarm::SET ? "set" : "clear";
    // A cleared alarm shows a severity only if the message carries one; a set alarm shows it in
    // any case, using the field's default when absent.
    if (alarm.state() == zel::alarms::Alarm::SET || alarm.has_severity()) {
        // Indexed by the numeric severity, so the order here must follow the values of the
        // enumeration in the message schema.
        static const char* const kSeverities[] = {"warning", "error", "info"};
        const unsigned severity = static_cast<unsigned>(alarm.severity());
        // The cast to unsigned turns a negative number into a large one, so this single test
        // guards both ends of the array. A value of 7 prints as "severity 7".
        text += severity < 3 ? std::string(" ") + kSeverities[severity]
                             : " severity " + std::to_string(severity);
    }
    for (int i = 0; i < alarm.errors_size(); ++i) {
        const zel::alarms::Error& error = alarm.errors(i);
        // Two errors read like: set error: "a" (code 5); "b".
        text += i == 0 ? ": " : "; ";
        text += "\"" + error.text() + "\"";
        if (error.has_code())
            text += " (code " + std::to_string(error.code()) + ")";
    }
    // Zero counts as no time given, and the part is left out.
    if (alarm.raised_at() != 0) {
        const std::time_t raised = static_cast<std::time_t>(alarm.raised_at());
        std::tm utc {};
        char when[32];
        // The text takes 23 characters and a terminator, which fits the 32 bytes. If either
        // conversion fails, the line simply ends without a time.
        if (gmtime_r(&raised, &utc) && std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc))
            text += std::string(", raised ") + when;
    }
    return text;
}

// Data in hex, an alarm parameter's message as text.
std::string dataText(const ParamDescriptor* d, const std::string& bytes)
{
    // printEvent() passes a null descriptor for an id it can't find; such data is shown in hex.
    return d && d->HasAttribute("alarm") ? alarmText(bytes) : hexOf(bytes);
}

std::string intText(const ParamDescriptor* d, uint32_t v)
{
    // Values travel as raw 32 bits, and the descriptor decides how to read them: 0xffffffff prints
    // as -1 for a signed parameter and as 4294967295 otherwise.
    std::string n = d->IsSigned() ? std::to_string(static_cast<int32_t>(v)) : std::to_string(v);
    if (!d->GetEnumValues().empty())
        n += " (" + d->GetEnumText(v) + ")";
    return n;
}

// The current value as text; false when the service does not answer.
bool readValue(Config* c, ParamDescriptor* d, std::string& text, bool decorated)
{
    if (d->GetMaxLength() == 0) {
        unsigned v = 0;
        if (!c->GetUInt32(d->GetID(), v))
            return false;
        // get asks for the bare number, which scripts can use directly; list asks for the
        // enumeration text as well.
        text = decorated ? intText(d, v) : (d->IsSigned() ? std::to_string(static_cast<int32_t>(v)) : std::to_string(v));
        return true;
    }
    std::string bytes;
    if (!(isData(d) ? c->GetData(d->GetID(), bytes) : c->GetString(d->GetID(), bytes)))
        return false;
    text = isData(d) ? dataText(d, bytes) : bytes;
    return true;
}

bool parseInt(const ParamDescriptor* d, const std::string& text, uint32_t& v)
{
    // Enumeration texts come first, so a text that looks like a number gives its enumerated value,
    // not the number itself.
    for (const EnumValueDescriptor& e : d->GetEnumValues())
        if (e.GetText() == text) {
            v = e.GetValue();
            return true;
        }
    char* end = nullptr;
    long long n = std::strtoll(text.c_str(), &end, 0);
    // The range spans signed and unsigned 32-bit values together, so -1 and 4294967295 are both
    // accepted and both become 0xffffffff. The parameter's own minimum and maximum aren't looked
    // at here.
    if (text.empty() || *end || n < INT32_MIN || n > UINT32_MAX)
        return false;
    v = static_cast<uint32_t>(n);
    return true;
}

void printEvent(const ConfigEvent& e)
{
    ParamDescriptor* d = GetDescriptor(e.GetParamID());
    // An event for an unknown id is still printed, with "?" as its name and an integer shown
    // unsigned.
    std::string name = d ? d->GetName() : "?";
    std::string value;
    if (e.GetKind() == ConfigEvent::Integer)
        value = d ? intText(d, e.GetValue()) : std::to_string(e.GetValue());
    else if (e.GetKind() == ConfigEvent::Data)
        value = dataText(d, e.GetString());
    else
        value = "\"" + e.GetString() + "\"";
    std::printf("0x%08x %s = %s\n", static_cast<unsigned>(e.GetParamID()), name.c_str(), value.c_str());
    // Into a pipe or file stdout is buffered in blocks; without the flush a reader would see
    // changes late, and an interrupt would lose those still in the buffer.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return refuse("no command");
    if (zel::isHelpArgument(argv[1]))
        return zel::printUsage(kUsage);
    const std::string cmd = argv[1];
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (cmd == c.name)
            command = &c;
    // cmd may be empty; cmd[0] is then the terminator, and the message says "unknown command".
    if (!command)
        return refuse((cmd[0] == '-' ? "unknown option " : "unknown command ") + cmd);
    const int arguments = argc - 2;
    if (arguments < command->minArguments || arguments > command->maxArguments)
        return refuse(cmd + ": " + std::to_string(arguments) + " argument" + (arguments == 1 ? "" : "s")
            + " where it takes " + std::to_string(command->minArguments)
            + (command->maxArguments != command->minArguments ? " or " + std::to_string(command->maxArguments)
                                                              : ""));
    // Below zero means no limit. The parse runs only when a COUNT was given, so a plain watch
    // keeps -1.
    long count = -1;
    if (cmd == "watch" && arguments == 1 && !zel::parseBoundedNumber(argv[2], 1, INT32_MAX, count))
        return refuse(std::string("watch: COUNT ") + argv[2] + " is not a whole number from 1");
    CreateDescriptors();

    // Handled before the connection is made, so it works with no service running.
    if (cmd == "describe") {
        ParamDescriptor* d = lookup(argv[2]);
        if (!d) {
            std::fprintf(stderr, "paramctl: no parameter %s\n", argv[2]);
            return 1;
        }
        std::printf("id 0x%08x\nname %s\ndisplay %s\ntype %u\n", static_cast<unsigned>(d->GetID()), d->GetName().c_str(),
                    d->GetDisplayName().c_str(), static_cast<unsigned>(d->GetType()));
        if (d->GetMaxLength() == 0)
            std::printf("range %s .. %s\ndefault %s\n", intText(d, d->GetMin()).c_str(), intText(d, d->GetMax()).c_str(),
                        intText(d, d->GetDefault()).c_str());
        else
            std::printf("max length %u\ndefault \"%s\"\n", d->GetMaxLength(), d->GetDefaultString().c_str());
        for (const EnumValueDescriptor& e : d->GetEnumValues())
            std::printf("value %u %s\n", e.GetValue(), e.GetText().c_str());
        for (const std::string& a : d->GetAttributes())
            std::printf("attribute %s\n", a.c_str());
        for (const char* rel : {"disabled_by", "enabled_by"})
            for (const ParamDescriptor::Relation& r : d->GetRelations(rel))
                std::printf("%s 0x%08x = %u\n", rel, static_cast<unsigned>(r.id), r.value);
        return 0;
    }

    // The pointer returned is owned here, so each return below also ends the connection.
    std::unique_ptr<Config> config(GetMappingConfig("udp", true, true));
    if (!config) {
        std::fprintf(stderr, "paramctl: no configuration service at %s\n", GetConfigURI("udp").c_str());
        return 1;
    }

    if (cmd == "get") {
        ParamDescriptor* d = lookup(argv[2]);
        std::string text;
        // d is tested first, so readValue() never gets a null. The message tests it again because
        // the last status says something about this request only if one was sent.
        if (!d || !readValue(config.get(), d, text, false)) {
            std::fprintf(stderr, "paramctl: get %s: %s\n", argv[2], d ? Config::StatusText(config->GetLastStatus()) : "no such parameter");
            return 1;
        }
        std::printf("%s\n", text.c_str());
        return 0;
    }
    if (cmd == "set") {
        ParamDescriptor* d = lookup(argv[2]);
        if (!d) {
            std::fprintf(stderr, "paramctl: set %s: no such parameter\n", argv[2]);
            return 1;
        }
        std::string value = argv[3];
        bool ok = false;
        if (d->GetMaxLength() == 0) {
            uint32_t v = 0;
            // The text is parsed before anything is sent, so a malformed value ends here with its
            // own message and not with a service status.
            if (!parseInt(d, value, v)) {
                std::fprintf(stderr, "paramctl: set %s: %s is not a value of this parameter\n", argv[2], argv[3]);
                return 1;
            }
            ok = config->SetUInt32(d->GetID(), v);
        } else if (isData(d)) {
            std::string bytes;
            if (!bytesOfHex(value, bytes)) {
                std::fprintf(stderr, "paramctl: set %s: data values are written in hex\n", argv[2]);
                return 1;
            }
            ok = config->SetData(d->GetID(), bytes);
        } else {
            ok = config->SetString(d->GetID(), value);
        }
        if (!ok) {
            std::fprintf(stderr, "paramctl: set %s: %s\n", argv[2], Config::StatusText(config->GetLastStatus()));
            return 1;
        }
        return 0;
    }
    if (cmd == "watch") {
        // Declared after config and therefore destroyed before it, which matters because it is
        // opened on that object.
        zel::trellis::config::access::NetworkEventListener events;
        if (!events.Open(config.get())) {
            std::fprintf(
                stderr, "paramctl: cannot subscribe to change events: the service does not answer\n");
            return 1;
        }
        // A full subscriber list: a watch by hand waits a little for a place, then says why it gives up.
        constexpr int kPlaceWaitS = 10;
        // Open() succeeding means only that the service answered; whether it also gave a place in
        // its list is asked separately.
        if (!events.Subscribed()) {
            std::fprintf(stderr,
                "paramctl: the service's subscriber list is full; waiting up to %d s for a place\n",
                kPlaceWaitS);
            // 10 * 10 rounds of 100 ms make the 10 s announced, and a place that comes free ends
            // the wait early.
            for (int i = 0; i < kPlaceWaitS * 10 && !events.Subscribed(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The loop ends either with a place or with time run out, so the question is asked
            // once more.
            if (!events.Subscribed()) {
                std::fprintf(stderr,
                    "paramctl: cannot subscribe to change events: the service's subscriber list stayed "
                    "full\n");
                return 1;
            }
        }
        // Sent to stderr so that stdout carries nothing but the changes.
        std::fprintf(stderr, "paramctl: watching\n");
        ConfigEvent e;
        // n grows only when an event arrived, so a wait that returns without one isn't counted:
        // COUNT 3 prints three changes however many waits that takes.
        for (long n = 0; count < 0 || n < count;)
            if (events.WaitForConfigEvent(e)) {
                printEvent(e);
                ++n;
            }
        return 0;
    }
    if (cmd == "list") {
        std::vector<eParam_t> ids = config->GetParamIDs();
        // An empty list is taken as a failed request and reported with the last status.
        if (ids.empty()) {
            std::fprintf(stderr, "paramctl: list: %s\n", Config::StatusText(config->GetLastStatus()));
            return 1;
        }
        for (eParam_t id : ids) {
            ParamDescriptor* d = GetDescriptor(id);
            std::string text;
            // An id without a descriptor, or whose value can't be read, is left out, and the
            // listing goes on.
            if (d && readValue(config.get(), d, text, true))
                std::printf("0x%08x %s = %s\n", static_cast<unsigned>(id), d->GetName().c_str(), text.c_str());
        }
        return 0;
    }
    // Only reset gets here, since unknown words were refused above and the other commands have
    // returned. A command added to kCommands without a branch of its own would end up here and
    // reset the service.
    return config->FactoryReset() ? 0 : 1;
}
