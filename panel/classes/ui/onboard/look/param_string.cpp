// Text parameter model.
#include "param_string.h"

#include "modelconfig_p.h"

#include "mirex/cp437.h"
#include "paramstore/paramdescriptor.h"
#include "paramstore/stringvalue.h"

#include <msgschema/config.pb.h>

#include <vector>

using namespace zel::ui::look::detail;

namespace {

// One displayed byte: the UTF-8 sequence it was made from and what the LCD shows.
struct Cell
{
    // In bytes, not characters. When a sequence has no code page 437 character, its cells all
    // carry the same offset and the full length, so replacing through one of them replaces the
    // whole sequence.
    size_t offset; // of the sequence in the text
    size_t length;
    unsigned char shown;
};

// The displayed form of `text` cell by cell, as strncpyasutf8_map_cp437 lays it out in `room` bytes
// (a sequence with a code page 437 character is one cell, any other sequence one cell per byte).
std::vector<Cell> layout(const std::string& text, int room)
{
    std::vector<Cell> cells;
    const char* s = text.c_str();
    size_t offset = 0;
    while (room > 0) {
        const int n = utf8_sequence_length(s + offset);
        // The byte count is what must fit, even for a sequence that would map to one cell: with
        // room for 1 left, a two-byte character ends the layout instead of being split.
        if (n == 0 || n > room)
            break;
        unsigned char mapped;
        if (map_utf8_to_codepage437(s + offset, n, &mapped)) {
            cells.push_back({offset, size_t(n), mapped});
            room -= 1;
        } else {
            for (int i = 0; i < n; ++i)
                cells.push_back({offset, size_t(n), static_cast<unsigned char>(s[offset + size_t(i)])});
            room -= n;
        }
        offset += size_t(n);
    }
    return cells;
}

char nextInSet(unsigned char code)
{
    // The mask wraps 255 to 0, which the next test turns into '-'. The later tests jump the gaps
    // in the set: '.' (46) gives 47 and so '0', '9' (57) gives 58 and so 'A', 'z' (122) gives 123
    // and so '-'.
    const unsigned c = (code + 1u) & 0xFF;
    if (c < 45 || c > 122)
        return '-';
    if (c == 47)
        return '0';
    if (c >= 58 && c <= 64)
        return 'A';
    if (c >= 91 && c <= 96)
        return 'a';
    return char(c);
}

char previousInSet(unsigned char code)
{
    // Adding 255 under the mask subtracts one without going below zero. The gaps are left at their
    // lower end: '0' gives 47 and so '.', 'A' gives 64 and so '9', '-' gives 44 and so 'z'.
    const unsigned c = (code + 255u) & 0xFF;
    if (c < 45 || c > 122)
        return 'z';
    if (c >= 91 && c <= 96)
        return 'Z';
    if (c >= 58 && c <= 64)
        return '9';
    if (c == 47)
        return '.';
    return char(c);
}

} // namespace

CParam_String::CParam_String(eParam_t id, Config* /*config*/)
    : CParam_ZPX(id, eCParam_String)
{
    ParamDescriptor* own = GetParamDescriptor();
    // The default is taken only from a descriptor of string type; otherwise the model starts from
    // an empty text.
    const std::string text
        = own && own->GetType() == eCParam_String ? own->GetDefaultString() : std::string();
    StringValue::Create(id, eCParam_String, text)->Get(_factoryValue);
    _value = _factoryValue;
}

CParam_String::~CParam_String() = default;

bool CParam_String::ReadValueFromConfig()
{
    Config* c = config();
    ParamDescriptor* own = c ? c->GetParamDescriptor(GetParamEnum()) : nullptr;
    std::string text;
    // A data file parameter holds a serialized DataFile message, of which only the path is shown.
    // If the fetch or the parse fails, the text stays empty and becomes "None" below.
    if (own && own->HasAttribute("data_file")) {
        std::string bytes;
        zel::config::DataFile file;
        if (c->GetData(GetParamEnum(), bytes) && file.ParseFromString(bytes))
            text = file.path();
    } else {
        text = readString(c, GetParamEnum());
    }
    _value = text.empty() ? "None" : text;
    return true;
}

bool CParam_String::WriteValueToConfig()
{
    Config* c = config();
    return c && c->SetString(GetParamID(), _value);
}

void CParam_String::InitToFactory()
{
    // Asks the descriptor again instead of using _factoryValue, and changes only the edited text;
    // the configuration follows with WriteValueToConfig.
    ParamDescriptor* own = GetParamDescriptor();
    _value = own ? own->GetDefaultString() : std::string();
}

void CParam_String::stepCharacter(int index, bool up)
{
    // Laid out anew for each step, because a replacement can shorten the text and shift the byte
    // offsets behind it.
    const std::vector<Cell> cells = layout(_value, kDisplayedCharacters);
    if (index < 0 || size_t(index) >= cells.size())
        return;
    const Cell& cell = cells[size_t(index)];
    const char stepped = up ? nextInSet(cell.shown) : previousInSet(cell.shown);
    // One byte takes the place of the whole sequence. In "aéb", index 1 covers two bytes and shows
    // 0x82; stepping up leaves the set, so the text becomes "a-b".
    _value.replace(cell.offset, cell.length, 1, stepped);
}

void CParam_String::nextCharValue(int index)
{
    stepCharacter(index, true);
}

void CParam_String::prevCharValue(int index)
{
    stepCharacter(index, false);
}

int CParam_String::displayLength() const
{
    // A sequence never makes more cells than it has bytes, so the byte size is always room enough
    // and nothing is cut off.
    return int(layout(_value, int(_value.size())).size());
}

int CParam_String::addNextChar(int index)
{
    if (displayLength() > index)
        return 0;
    _value.push_back('-');
    // Counted before the run is erased, so the caller still sees the 3. From "AB", successive
    // calls at the end give "AB-" and "AB--" with 1, then "AB---" with 3, which is cut back to
    // "AB".
    const int n = numTrailing();
    if (n == 3)
        eraseTrailing();
    return n;
}

int CParam_String::numTrailing() const
{
    const size_t kept = _value.find_last_not_of('-');
    // For "AB--" the last other character is at 1, so 4 - 1 - 1 = 2 dashes, reported as 1. An
    // empty text also gives 1, while a lone "-" gives 3.
    const size_t dashes = kept == std::string::npos ? _value.size() : _value.size() - kept - 1;
    return dashes >= 3 || (kept == std::string::npos && !_value.empty()) ? 3 : 1;
}

void CParam_String::eraseTrailing()
{
    const size_t kept = _value.find_last_not_of('-');
    if (kept == std::string::npos)
        _value = _value.empty() ? std::string() : std::string("-");
    else
        _value.erase(kept + 1);
}
