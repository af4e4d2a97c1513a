// LUT text files through the generated LUT lexer and parser, with their error texts.
#include "mirex/lut_utils.h"

#include "LUTLexer.h"
#include "LUTParser.h"
#include "lut_actions.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// State of the one parse in progress.
short* g_red_lut = nullptr;
// The output arrays belong to the caller of parseText and must hold g_lut_size entries each. They
// are set before the parser runs, and lutStoreRow is the only writer.
short* g_green_lut = nullptr;
short* g_blue_lut = nullptr;
int g_lut_size = 0;
// Index of the next row to fill, and so also the number of rows stored once the parse is over.
int g_lut_index = 0;
int g_error = 0;
bool g_out_of_range = false; // no row is stored after a value that does not fit
// Each new error replaces this text, so the caller gets the last one reported, not the first.
std::string g_error_message;
std::string g_file_name;

std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string streamName(pANTLR3_EXCEPTION ex, pANTLR3_INPUT_STREAM input)
{
    // The exception's own stream name wins; the input's file name is the fallback, and without
    // either the result is empty.
    pANTLR3_STRING name = ex->streamName ? ex->streamName : (input ? input->fileName : nullptr);
    if (!name)
        return std::string();
    pANTLR3_STRING text = name->to8(name);
    return text && text->chars ? reinterpret_cast<const char*>(text->chars) : "";
}

// Markers of the 8-bit stream are addresses in its buffer; anything else is taken as an offset.
const char* streamPosition(pANTLR3_INPUT_STREAM input, ANTLR3_MARKER marker)
{
    const char* data = static_cast<const char*>(input->data);
    const char* end = data + input->size(input);
    const char* p = reinterpret_cast<const char*>(marker);
    // Example with a buffer of 50 bytes at address 1000: marker 1010 lies inside and is used as an
    // address, marker 10 is taken as an offset and gives 1010, and marker 90 fits neither way and
    // gives the end, 1050.
    if (p >= data && p <= end)
        return p;
    return marker <= ANTLR3_MARKER(end - data) ? data + marker : end;
}

const char* streamEnd(pANTLR3_INPUT_STREAM input)
{
    return static_cast<const char*>(input->data) + input->size(input);
}

// Shared by the lexer and the parser hooks. The recognizer's own display function builds the text,
// which is how one routine serves both.
void reportError(pANTLR3_BASE_RECOGNIZER recognizer)
{
    if (recognizer->debugger)
        recognizer->debugger->recognitionException(recognizer->debugger, recognizer->state->exception);
    // While the recognizer is still recovering, further exceptions are follow-ups of an error
    // already reported. Dropping them keeps them from replacing its message.
    if (recognizer->state->errorRecovery == ANTLR3_TRUE)
        return;
    recognizer->state->errorRecovery = ANTLR3_TRUE;
    recognizer->state->errorCount++;
    recognizer->displayRecognitionError(recognizer, recognizer->state->tokenNames);
    // Set here and not in the display functions, so the parse fails even when the display returns
    // without storing a message.
    g_error = 1;
}

// Clears ok on a bad token but never sets it, so one flag can gather the verdict on all three
// values of a row.
long rowValue(pANTLR3_COMMON_TOKEN token, bool& ok)
{
    pANTLR3_STRING text = token ? token->getText(token) : nullptr;
    // Error recovery may conjure a missing number ("<missing INT>"): such a row is not stored.
    if (!text || !text->chars || !std::isdigit(text->chars[0])) {
        ok = false;
        return 0;
    }
    // The text starts with a digit, so the result is not negative. A number too long for a long
    // comes back as LONG_MAX, which the range check in lutStoreRow then refuses.
    return std::strtol(reinterpret_cast<const char*>(text->chars), nullptr, 10);
}

} // namespace

// Resets the results of the previous parse. parseText sets the arrays, the size and the file name
// but not these four, so this has to run before the first row is stored.
extern "C" void lutFileBegin(void)
{
    g_lut_index = 0;
    g_error = 0;
    g_out_of_range = false;
    g_error_message.clear();
}

extern "C" void lutStoreRow(pANTLR3_COMMON_TOKEN red, pANTLR3_COMMON_TOKEN green, pANTLR3_COMMON_TOKEN blue)
{
    bool ok = true;
    const long values[3] = {rowValue(red, ok), rowValue(green, ok), rowValue(blue, ok)};
    // A row with an unusable token is skipped without advancing the index. Past this point the red
    // token is known to be non-null, which the line number in the message below relies on.
    if (!ok)
        return;
    // All three values are checked before the first is stored, so a row is never written in part.
    // Rows stored before a bad one stay in the arrays although the parse fails.
    for (const long v : values) {
        if (v < 0 || v > 65535) {
            // A wider value would wrap into a wrong entry; the file is refused instead.
            char text[160];
            std::snprintf(text, sizeof text, "%s(line:%u) : error : value %ld out of range 0..65535\n",
                baseName(g_file_name).c_str(), unsigned(red->getLine(red)), v);
            g_error_message = text;
            g_error = 1;
            g_out_of_range = true;
            return;
        }
    }
    // Rows beyond the caller's size are dropped without an error: a file of 300 rows read into 256
    // entries stores 256 and reports a count of 256.
    if (g_out_of_range || g_lut_index >= g_lut_size)
        return;
    // The arrays hold signed shorts, so values above 32767 keep their 16 bits but read as
    // negative: 65535 is stored as -1 and 40000 as -25536. A reader gets the value back by
    // converting to unsigned short.
    g_red_lut[g_lut_index] = static_cast<short>(values[0]);
    g_green_lut[g_lut_index] = static_cast<short>(values[1]);
    g_blue_lut[g_lut_index] = static_cast<short>(values[2]);
    ++g_lut_index;
}

extern "C" void reportLexerError(pANTLR3_BASE_RECOGNIZER recognizer)
{
    reportError(recognizer);
}

extern "C" void reportParserError(pANTLR3_BASE_RECOGNIZER recognizer)
{
    reportError(recognizer);
}

// Builds the whole text locally and stores it at the end. The unused second parameter is there
// because the runtime's display callback has this signature.
extern "C" void displayLexerRecognitionError(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_UINT8*)
{
    auto lexer = static_cast<pANTLR3_LEXER>(recognizer->super);
    pANTLR3_EXCEPTION ex = recognizer->state->exception;
    pANTLR3_INPUT_STREAM input = lexer->input;
    std::string text;
    if (ex->name)
        text += baseName(streamName(ex, input)) + "(line:";
    else
        text += "-unknown source-(";
    // The runtime counts columns from 0 and the message from 1, so position 0 is printed as col:1.
    text += std::to_string(ex->line) + ", col:" + std::to_string(ex->charPositionInLine + 1) + ") ";
    text += ": lexer error " + std::to_string(ex->type) + " : "
        + (ex->message ? static_cast<const char*>(ex->message) : "") + " - ";

    const char* at = streamPosition(input, ex->index);
    const char* end = streamEnd(input);
    if (at < end) {
        const unsigned char c = static_cast<unsigned char>(ex->c);
        char near[32];
        // An unprintable character is shown as its hexadecimal code, so control bytes do not reach
        // the message by this way.
        if (std::isprint(c))
            std::snprintf(near, sizeof near, "near '%c':\n", c);
        else
            std::snprintf(near, sizeof near, "near char(%x) :\n", c);
        text += near;
        // Quotes at most 150 bytes and never past the input: with 40 bytes left, 40 are quoted.
        text.append(at, size_t(std::min<ptrdiff_t>(end - at, 150)));
        text += "...";
    } else {
        text += "(end of input).\n\t This indicates a poorly specified lexer RULE\n\t or unterminated input "
                "element such as: \"STRING[\"]\n";
        text += "\t The lexer was matching from line " + std::to_string(recognizer->state->tokenStartLine)
            + ", offset " + std::to_string(recognizer->state->tokenStartCharPositionInLine) + ", which\n\t ";
        // The error is at the end of the input, so the useful context is where the unfinished
        // token began. Everything from there to the end is quoted.
        const char* start = streamPosition(input, recognizer->state->tokenStartCharIndex);
        if (start < end) {
            text += "looks like this:\n\t\t";
            text.append(start, size_t(end - start));
            text += "\n";
        } else {
            text += "is also the end of the line, so you must check your lexer rules\n";
        }
    }
    g_error_message = text;
}

extern "C" void displayParserRecognitionError(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_UINT8* tokenNames)
{
    pANTLR3_EXCEPTION ex = recognizer->state->exception;
    auto token = static_cast<pANTLR3_COMMON_TOKEN>(ex->token);
    // The end-of-file token stands for no text in the file, so it gets its own wording below
    // instead of a quoted token.
    const bool atEof = token && token->type == ANTLR3_TOKEN_EOF;
    std::string text;
    if (!ex->streamName) {
        text += atEof ? "-end of input-(" : "-unknown source-(";
    } else {
        pANTLR3_STRING name = ex->streamName->to8(ex->streamName);
        text += std::string(reinterpret_cast<const char*>(name->chars)) + "(";
    }
    text += std::to_string(ex->line) + ") " + " : error " + std::to_string(ex->type) + " : "
        + (ex->message ? static_cast<const char*>(ex->message) : "");

    if (recognizer->type != ANTLR3_TYPE_PARSER)
        return; // only parsers are given this display; the message stays as it was

    text += ", at offset " + std::to_string(ex->charPositionInLine);
    if (atEof) {
        text += ", at <EOF>";
    } else {
        pANTLR3_STRING tokenText = token ? token->toString(token) : nullptr;
        text += "\n    near ";
        text += tokenText && tokenText->chars ? reinterpret_cast<const char*>(tokenText->chars)
                                              : "<no text for the token>";
        text += "\n    ";
    }

    // Indexes the table without a check. Callers first make sure that tokenNames is not null and
    // that the type is not ANTLR3_TOKEN_EOF, whose value is no index into the table.
    auto nameOf
        = [&](ANTLR3_UINT32 type) { return std::string(reinterpret_cast<const char*>(tokenNames[type])); };
    switch (ex->type) {
    case ANTLR3_RECOGNITION_EXCEPTION:
        text += " : syntax error...\n";
        break;
    case ANTLR3_MISMATCHED_TOKEN_EXCEPTION:
        if (!tokenNames)
            text += " : syntax error...\n";
        else if (ex->expecting == ANTLR3_TOKEN_EOF)
            text += " : expected <EOF>\n";
        else
            text += " : expected " + nameOf(ex->expecting) + " ...\n";
        break;
    case ANTLR3_NO_VIABLE_ALT_EXCEPTION:
        text += " : cannot match to any predicted input...\n";
        break;
    case ANTLR3_MISMATCHED_SET_EXCEPTION: {
        text += " : unexpected input...\n  expected one of : ";
        pANTLR3_BITSET bits = ex->expectingSet ? antlr3BitsetLoad(ex->expectingSet) : nullptr;
        const ANTLR3_UINT32 size = bits ? bits->size(bits) : 0;
        if (size > 0) {
            const ANTLR3_UINT32 numBits = bits->numBits(bits);
            ANTLR3_UINT32 count = 0;
            for (ANTLR3_UINT32 bit = 1; bit < numBits && count < 8 && count < size; ++bit) {
                if (tokenNames && tokenNames[bit]) {
                    text += (count > 0 ? ", " : "") + nameOf(bit);
                    ++count;
                }
            }
            text += "\n";
        } else {
            text += "size < 0";
        }
        // antlr3BitsetLoad allocates a new set from the exception's list, so it is released here;
        // the list itself stays with the exception.
        if (bits)
            bits->free(bits);
        break;
    }
    case ANTLR3_EARLY_EXIT_EXCEPTION:
        text += " : missing elements...\n";
        break;
    case ANTLR3_UNWANTED_TOKEN_EXCEPTION:
        if (!tokenNames)
            text += " : Extraneous input...";
        else if (ex->expecting == ANTLR3_TOKEN_EOF)
            text += " : Extraneous input - expected <EOF>\n";
        else
            text += " : Extraneous input - expected " + nameOf(ex->expecting);
        break;
    case ANTLR3_MISSING_TOKEN_EXCEPTION:
        if (!tokenNames)
            text += " : Missing token (" + std::to_string(ex->expecting) + ")...\n";
        else if (ex->expecting == ANTLR3_TOKEN_EOF)
            text += " : Missing <EOF>\n";
        else
            text += " : Missing " + nameOf(ex->expecting) + " \n";
        break;
    default:
        text += " : syntax not recognized...\n";
        break;
    }
    g_error_message = text;
}

namespace zel::utils {

bool LUT_Utils::readFile(const std::string& path, std::string& text, std::string& errorMessage)
{
    // Not blocking: a FIFO or a device named by the configuration must not hold the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Failed to open file %s\n", path.c_str());
        errorMessage = "Unable to open file";
        return false;
    }
    struct stat st;
    bool ok = false;
    // Checking the open descriptor rather than the path ensures that the file examined is the one
    // that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        errorMessage = "Not a regular file";
    } else if (std::uint64_t(st.st_size) > MaxFileBytes) {
        // The size is refused before any memory is reserved for the text.
        errorMessage = "File of " + std::to_string(st.st_size) + " bytes, larger than a LUT file can be ("
            + std::to_string(MaxFileBytes) + ")";
    } else {
        // The size found by fstat fixes how much is read. If the file shrinks meanwhile, the text
        // is cut to what arrived; bytes added later are ignored. An empty file gives an empty text
        // and counts as success.
        text.resize(std::size_t(st.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
            // A signal may interrupt the read before any data arrives; that is no error, so it is
            // tried again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        text.resize(done);
        ok = true;
    }
    ::close(fd);
    return ok;
}

// Reads the file and hands the text to parseText. Refused arguments return false with count and
// errorMessage untouched, so callers should not take an unchanged message for success.
bool LUT_Utils::parse(std::string& fileName, short* red, short* green, short* blue, int size, int& count,
    std::string& errorMessage)
{
    if (!red || !green || !blue || size == 0)
        return false;
    std::string text;
    if (!readFile(fileName, text, errorMessage))
        return false;
    return parseText(fileName, text, red, green, blue, size, count, errorMessage);
}

bool LUT_Utils::parseText(const std::string& name, const std::string& text, short* red, short* green,
    short* blue, int size, int& count, std::string& errorMessage)
{
    // The state of a parse is global: parses from several threads take turns.
    static std::mutex parsing;
    // Taken before the first global is set and held until the results are copied out, so another
    // thread can neither redirect the arrays nor replace the message in between.
    std::lock_guard<std::mutex> turn(parsing);
    g_red_lut = red;
    g_green_lut = green;
    g_blue_lut = blue;
    g_lut_size = size;
    if (!red || !green || !blue || size == 0 || text.size() > MaxFileBytes)
        return false;
    // Kept for the range error in lutStoreRow, which sees only tokens and not the file they came
    // from.
    g_file_name = name;

    // The parsing objects form a chain: the lexer reads the input, the token stream pulls from the
    // lexer, and the parser reads the token stream. Each failure below releases what exists so
    // far, last made first.
    pANTLR3_INPUT_STREAM input = antlr3StringStreamNew(
        reinterpret_cast<pANTLR3_UINT8>(const_cast<char*>(text.data())), ANTLR3_ENC_8BIT,
        ANTLR3_UINT32(text.size()), reinterpret_cast<pANTLR3_UINT8>(const_cast<char*>(name.c_str())));
    if (!input) {
        errorMessage = "Internal error - unable to create input stream";
        return false;
    }
    pLUTLexer lexer = LUTLexerNew(input);
    if (!lexer) {
        std::fprintf(stderr, "Unable to create the lexer due to malloc() failure1\n");
        errorMessage = "Internal error - unable to create lexer";
        input->close(input);
        return false;
    }
    pANTLR3_COMMON_TOKEN_STREAM tokens = antlr3CommonTokenStreamSourceNew(1025, TOKENSOURCE(lexer));
    if (!tokens) {
        std::fprintf(stderr, "Out of memory trying to allocate token stream\n");
        errorMessage = "Internal error - out of memory allocating token stream";
        lexer->free(lexer);
        input->close(input);
        return false;
    }
    pLUTParser parser = LUTParserNew(tokens);
    if (!parser) {
        std::fprintf(stderr, "Out of memory trying to allocate parser\n");
        errorMessage = "Internal error - out of memory allocating parser";
        tokens->free(tokens);
        lexer->free(lexer);
        input->close(input);
        return false;
    }

    // Runs the whole parse. Rows and errors do not come back as a result but arrive in the globals
    // through the callbacks.
    parser->file(parser);
    // Message and count are copied even on failure. The count then tells how many rows were stored
    // before or around the error.
    errorMessage = g_error_message;
    count = g_lut_index;
    // Released in reverse order of creation, because each object refers to the one made before it.
    parser->free(parser);
    tokens->free(tokens);
    lexer->free(lexer);
    input->close(input);
    return g_error == 0;
}

} // namespace zel::utils
