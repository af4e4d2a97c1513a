// The user messages.
#include "caplooktavinusermessage.h"

#include <iterator>
#include <string>

namespace {

// clang-format off
const char* const kUserMessages[][2] = {
    {"ARE YOU SURE?",        "ADJ_UP=YES, DOWN=NO"}, //  0
    {"Press Stop",           ""},                    //  1
    {"ERASE MEDIA D1?",      "ADJ_UP=YES, DOWN=NO"}, //  2
    {"ERASE MEDIA S1?",      "ADJ_UP=YES, DOWN=NO"}, //  3
    {"ERASE MEDIA S2",       "ADJ_UP=YES, DOWN=NO"}, //  4
    {"NO STORAGE",           ""},                    //  5
    {"NO CLIP",              ""},                    //  6
    {"CONFIRM ERASE?",       "Hold ADJ_UP 2 secs"},  //  7
    {"DELETE ALL CLIPS?",    "Hold ADJ_UP 2 secs"},  //  8
    {"ALL CLIPS DELETED",    ""},                    //  9
    {"ERASING MEDIA",        "..............."},     // 10
    {"SYSTEM NORMAL",        ""},                    // 11
    {"Reset to Factory",     "Hold 2 sec"},          // 12
    {"RESET ALL Factory",    "Hold 2 sec"},          // 13
    {"Media Mounting",       ""},                    // 14
    {"Unmounting Media",     ""},                    // 15
    {"Format D1 Complete",   ""},                    // 16
    {"Format S1 Complete",   ""},                    // 17
    {"Format S2 Complete",   ""},                    // 18
    {"Gang Enabled",         "Master"},              // 19
    {"Gang Enabled",         "Slave"},               // 20
    {"INVALID SOFTWARE",     "HOLD STATUS, REBOOT"}, // 21
    {"CONFIRM ERASE D1?",    "Hold ADJ_UP 2 secs"},  // 22
    {"CONFIRM ERASE S1?",    "Hold ADJ_UP 2 secs"},  // 23
    {"CONFIRM ERASE S2?",    "Hold ADJ_UP 2 secs"},  // 24
    {"DELETE ALL CLIPS D1?", "Hold ADJ_UP 2 secs"},  // 25
    {"DELETE ALL CLIPS S1?", "Hold ADJ_UP 2 secs"},  // 26
    {"DELETE ALL CLIPS? S2", "Hold ADJ_UP 2 secs"},  // 27
    {"CLIPS ON D1 DELETED",  ""},                    // 28
    {"CLIPS ON S1 DELETED",  ""},                    // 29
    {"CLIPS ON S2 DELETED",  ""},                    // 30
    {"DATA MEDIA STATE",     "DISABLED"},            // 31
    {"DATA MEDIA STATE",     "ENABLED"},             // 32
    {"DATA MEDIA STATE",     "CHANGE REQUIRED"},     // 33
    {"14.0 Encode Mode",     "DNxHD  (Adj UP)"},     // 34
    {"14.0 Encode Mode",     "DNxHD"},               // 35
    {"14.0 Encode Mode",     "ProRes"},              // 36
    {"CONFIRM DNxHD",        "Hold ADJ_UP 2 secs"},  // 37
    {"14.0 Encode Mode",     "ProRes (Adj UP)"},     // 38
    {"Rebooting Now",        "to ProRes"},           // 39
    {"CONFIRM ProRes",       "Hold ADJ_UP 2 secs"},  // 40
    {"TURN OFF",             "CAMERA DATA"},         // 41
    {"Rebooting Now",        "to DNxHD"},            // 42
    {"CLIPS ON D2 DELETED",  ""},                    // 43
    {"DELETE ALL CLIPS D2?", "Hold ADJ_UP 2 secs"},  // 44
    {"CONFIRM ERASE D2?",    "Hold ADJ_UP 2 secs"},  // 45
    {"Format D2 Complete",   ""},                    // 46
    {"ERASE MEDIA D2?",      "ADJ_UP=YES, DOWN=NO"}, // 47
    {"UNSUPPORTED VERSION",  "CHANGE FIRMWARE"},     // 48
    {"Reset to Factory",     "Done"},                // 49
    {"Reset to Factory",     "Failed"},              // 50
};
// clang-format on

} // namespace

// The parent is CapDisplayBase, so no parameter or configuration is involved: the message number
// comes with the start message. The class object is built on the first call and shared by all
// later ones.
const RTActorClass& CapLookTavinUserMessage::rtClass()
{
    static const RTActorClass& cls
        = RTActorClass::define<CapLookTavinUserMessage>("CapLookTavinUserMessage", &CapDisplayBase::rtClass)
              .build();
    return cls;
}

CapLookTavinUserMessage::~CapLookTavinUserMessage()
{
    MemoryPointerCleanup();
}

// The number is the index into kUserMessages, so the order of the table is part of its meaning:
// inserting an entry in the middle would shift the text of every later number. Number 7 gives
// "CONFIRM ERASE?" over "Hold ADJ_UP 2 secs".
CapLookTavinMessageLines CapLookTavinUserMessage::linesOf(eUserMessageType type)
{
    // As an unsigned number a negative type becomes very large, so the one comparison below
    // rejects both ends. The table has 51 entries: 50 is the last valid number, while 51 and -1
    // (4294967295 here) fall through.
    const auto number = uint32_t(type);
    if (number < std::size(kUserMessages))
        return {kUserMessages[number][0], kUserMessages[number][1]};
    // Converted back to signed, so that -1 is shown as "-1" and not as 4294967295.
    return {"NO MESSAGE DEFINED", std::to_string(int32_t(type))};
}

// Prepares the message without drawing its lines. The windows are set up here, ahead of Draw, and
// a second call replaces the lines of the first.
void CapLookTavinUserMessage::DoInitUserMessage(eUserMessageType type)
{
    CapLookTavinMessageLines::SetUpWindows();
    _lines = std::make_unique<CapLookTavinMessageLines>(linesOf(type));
}

void CapLookTavinUserMessage::DoInitDisplay()
{
    // Null until DoInitUserMessage has run, or after MemoryPointerCleanup; there is nothing to
    // draw then.
    if (_lines)
        _lines->Draw();
}

void CapLookTavinUserMessage::initialTransition()
{
    const RTMessage* msg = getMsg();
    // The message is checked for null and validity before its data is read. The data has to be an
    // eUserMessageType.
    const auto* type = msg && msg->isValid() ? msg->dataAs<eUserMessageType>() : nullptr;
    // Without a number the capsule stays up with no lines, and the windows are not touched either.
    if (!type)
        return;
    // Has to come before DoInitDisplay, which draws only lines that are already stored.
    DoInitUserMessage(*type);
    DoInitDisplay();
}
