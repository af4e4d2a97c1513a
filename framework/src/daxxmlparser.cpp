// The XML subset scanner: one pass over the text, tags and text runs handed to the callbacks.
#include "daxxmlparser.h"

#include "daxlog.h"

#include <cstdlib>

namespace {

// Splits XML text into tags and text runs and reports them through callbacks, without building a
// tree. parse() keeps the bytes in data, scan() finds the boundaries, and the step methods work on
// ranges of that buffer whose end is exclusive. An element is reported as open, then its
// properties, then its content, then close. A callback that returns false stops the scan and makes
// parse() fail. Whether open and close names pair up is left to the receiver. escape and unescape
// share one entity table, so written text can be read back.
const bool debugTraces = qEnvironmentVariableIsSet("DAX_LOG_DEBUG_DAXXMLPARSER");

bool isWhitespace(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// Accepts ASCII alone, so a name with any other UTF-8 byte is rejected as illegal.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == ':' || c == '_';
}

// One row serves both directions: escape looks up the character, unescape the name. Numeric
// references have no row and are reported as unknown.
struct Entity
{
    char character;
    const char* name;
};

// clang-format off
const Entity entities[] = {
    {'"',  "quot"},
    {'&',  "amp"},
    {'\'', "apos"},
    {'<',  "lt"},
    {'>',  "gt"},
};
// clang-format on

} // namespace

DaxXMLParser::~DaxXMLParser() = default;

bool DaxXMLParser::parse(const QString& text)
{
    // Positions from here on count UTF-8 bytes, not QString characters.
    return parse(text.toUtf8());
}

bool DaxXMLParser::parse(const QByteArray& text)
{
    if (text.isNull())
        return false;
    data = text;
    // Null and empty input fail without a call to parseError.
    if (data.isEmpty())
        return false;
    return scan();
}

bool DaxXMLParser::scan()
{
    const char* d = data.constData();
    const qsizetype n = data.size();
    if (debugTraces)
        daxLogOutput(DaxLogDebug, "daxxmlparser", __LINE__, "getNodes: %p %d\n", d, int(n));

    bool inQuote = false;
    char quote = 0;
    bool inComment = false;
    // First byte after the < of the open tag, or -1 outside a tag.
    qsizetype tagStart = -1;
    // First byte after the last >, or -1 before the first tag, so anything in front of that tag is
    // not reported as text.
    qsizetype textStart = -1;
    for (qsizetype pos = 0; pos < n;) {
        const qsizetype at = pos++;
        const char c = d[at];
        if (isQuote(c)) {
            if (inComment)
                continue;
            if (!inQuote) {
                inQuote = true;
                quote = c;
            } else if (c == quote) {
                inQuote = false;
            }
        } else if (c == '<') {
            if (inQuote || inComment)
                continue;
            // Looks one byte ahead without consuming it; the zero stands in when < is the last
            // byte.
            const char next = pos < n ? d[pos] : '\0';
            // Comments and declarations share one state and are skipped without a callback.
            if (next == '!' || next == '?') {
                inComment = true;
                continue;
            }
            tagStart = pos;
            // Text is handed over when the next tag begins. In "<a>hi</a>" the first > sets
            // textStart to 3, and the < at 5 reports bytes 3 and 4, "hi", before the close tag is
            // read.
            if (textStart >= 0 && at - textStart >= 1) {
                const qsizetype start = textStart;
                textStart = -1;
                if (!dataStep(start, at))
                    return false;
            }
        } else if (c == '>') {
            if (inQuote)
                continue;
            if (inComment) {
                // A plain > inside a comment does not end it; it takes a preceding "--" or "?".
                // The index tests keep the look back inside the buffer.
                if ((at >= 2 && d[at - 1] == '-' && d[at - 2] == '-') || (at >= 1 && d[at - 1] == '?'))
                    inComment = false;
                continue;
            }
            if (tagStart < 0) {
                error(at, "node close found before open");
                return false;
            }
            if (!tagStep(tagStart, at))
                return false;
            // Cleared so that another > without its own < is caught as an error.
            tagStart = -1;
            textStart = pos;
        }
    }
    if (tagStart >= 0) {
        error(n, "reached the end of data and node did not close");
        return false;
    }
    return true;
}

// Handles the bytes between < and >. A leading slash means a close tag; otherwise the name is
// read, the element opened and its properties parsed.
bool DaxXMLParser::tagStep(qsizetype start, qsizetype end)
{
    const char* d = data.constData();
    if (debugTraces)
        daxLogOutput(DaxLogDebug, "daxxmlparser", __LINE__, "getNode: %p %d %d\n", d, int(start), int(end));

    if (start < end && d[start] == '/') {
        for (qsizetype i = start + 1; i < end; ++i) {
            // Whitespace counts as illegal here too, so "</a >" is rejected.
            if (!isNameChar(d[i])) {
                error(i, "illegal character in close node");
                return false;
            }
        }
        if (end - start == 1) {
            error(start, "close node has no name");
            return false;
        }
        return parseNodeClose(data.mid(start + 1, end - start - 1));
    }

    qsizetype i = start;
    for (; i < end; ++i) {
        const char c = d[i];
        if (isWhitespace(c)) {
            if (i == start) {
                error(i, "whitespace before start of node name");
                return false;
            }
            break;
        }
        if (c == '/')
            break;
        if (!isNameChar(c)) {
            error(i, "illegal character in node name");
            return false;
        }
    }
    // Reached with an empty tag, "<>".
    if (i == start) {
        error(start, "node does not have a name");
        return false;
    }
    const QByteArray name = data.mid(start, i - start);
    // The open callback must come before the properties, because the receiver attaches them to the
    // element just opened.
    if (!parseNodeOpen(name))
        return false;
    // The result is the index of a slash or the end of the tag, and negative after a failure.
    i = propertiesStep(i, end);
    if (i < 0)
        return false;
    for (; i < end; ++i) {
        // A slash after the properties closes the element at once, so "<b/>" gives the same open
        // and close calls as "<b></b>".
        if (d[i] == '/')
            return parseNodeClose(name);
    }
    return true;
}

// Returns where it stopped, at a slash or at end, or -1 on failure. For the tag text b a="1"/ it
// skips the space at 1, propertyStep reads from 2 and returns 7, and the slash there ends the
// loop.
qsizetype DaxXMLParser::propertiesStep(qsizetype start, qsizetype end)
{
    const char* d = data.constData();
    if (debugTraces)
        daxLogOutput(DaxLogDebug, "daxxmlparser", __LINE__, "getProps: %p %d %d\n", d, int(start), int(end));

    qsizetype i = start;
    while (i < end && d[i] != '/') {
        if (isWhitespace(d[i])) {
            ++i;
        } else if (isNameChar(d[i])) {
            i = propertyStep(i, end);
            if (i < 0)
                return -1;
        } else {
            error(i, "illegal character while searching for node properties");
            return -1;
        }
    }
    return i;
}

// Reads one name="value" pair as a small state machine and returns the index just past the closing
// quote, or -1 on failure. The caller guarantees that start is on a name character.
qsizetype DaxXMLParser::propertyStep(qsizetype start, qsizetype end)
{
    const char* d = data.constData();
    if (debugTraces)
        daxLogOutput(DaxLogDebug, "daxxmlparser", __LINE__, "getProp: %s %d %d\n", d, int(start), int(end));

    enum State { Name, AfterName, AfterEquals, InValue };
    State state = Name;
    char quote = 0;
    qsizetype nameEnd = start;
    qsizetype valueStart = -1;
    for (qsizetype i = start; i < end; ++i) {
        const char c = d[i];
        switch (state) {
        case Name:
            if (isNameChar(c)) {
                // Remembers the end of the name, since spaces may follow before the equals sign.
                nameEnd = i + 1;
            } else if (isWhitespace(c)) {
                state = AfterName;
            } else if (c == '=') {
                state = AfterEquals;
            } else {
                error(i, "illegal character in property name");
                return -1;
            }
            break;
        case AfterName:
            if (c == '=') {
                state = AfterEquals;
            } else if (!isWhitespace(c)) {
                error(i, "illegal character between property name and =");
                return -1;
            }
            break;
        case AfterEquals:
            if (isQuote(c)) {
                quote = c;
                valueStart = i + 1;
                state = InValue;
            } else if (!isWhitespace(c)) {
                error(i, "illegal character between property = and value");
                return -1;
            }
            break;
        case InValue:
            // Only the kind of quote that opened the value ends it, so "it's" in double quotes is
            // one value.
            if (c == quote) {
                if (nameEnd == start) {
                    error(start, "no property name");
                    return -1;
                }
                QByteArray value;
                if (!unescape(data.mid(valueStart, i - valueStart), value)) {
                    error(valueStart, "property parse error");
                    return -1;
                }
                if (!parseProperty(data.mid(start, nameEnd - start), value))
                    return -1;
                return i + 1;
            }
            break;
        }
    }
    // The element still opens, without this property.
    error(end, "mangled property");
    // Returning end instead of -1 lets the scan go on: "<a b>" is reported as an error, yet a
    // stays open.
    return end;
}

bool DaxXMLParser::dataStep(qsizetype start, qsizetype end)
{
    const char* d = data.constData();
    // Leading whitespace is dropped and trailing whitespace kept. A run of nothing but whitespace,
    // such as the indentation between tags, causes no callback and so cannot replace an element's
    // real text.
    while (start < end && isWhitespace(d[start]))
        ++start;
    if (start == end)
        return true;
    QByteArray text;
    if (!unescape(data.mid(start, end - start), text)) {
        error(end, "data parse error");
        return false;
    }
    return parseData(text);
}

void DaxXMLParser::error(qsizetype position, const char* message)
{
    int line = 1;
    qsizetype lineStart = -1;
    const char* d = data.constData();
    // The position may equal the data size, as in the end of data report, so the loop is bounded
    // by both.
    for (qsizetype i = 0; i < position && i < data.size() && d[i] != '\0'; ++i) {
        if (d[i] == '\n') {
            ++line;
            lineStart = i;
        }
    }
    const qsizetype column = lineStart < 0 ? position : position - lineStart;
    parseError(int(position),
        QStringLiteral("%1 at line %2, char %3").arg(QLatin1String(message)).arg(line).arg(column));
}

QString DaxXMLParser::escape(const QString& text)
{
    qsizetype first = 0;
    const auto special = [](QChar c) {
        for (const Entity& e : entities) {
            if (c == QLatin1Char(e.character))
                return &e;
        }
        return static_cast<const Entity*>(nullptr);
    };
    // Most text needs no escaping, so the string is copied only from the first special character
    // on.
    while (first < text.size() && !special(text[first]))
        ++first;
    if (first == text.size())
        return text;
    QString out = text.left(first);
    out.reserve(text.size() + 16);
    // Reads the source and writes to a separate string, so an inserted & is not escaped again:
    // "a<b" becomes "a&lt;b".
    for (qsizetype i = first; i < text.size(); ++i) {
        if (const Entity* e = special(text[i])) {
            out += QLatin1Char('&');
            out += QLatin1String(e->name);
            out += QLatin1Char(';');
        } else {
            out += text[i];
        }
    }
    return out;
}

// Decodes into out and returns false at the first bad entity. After a failure out holds just the
// part decoded so far and must not be used. The error pointer is optional.
bool DaxXMLParser::unescape(const QByteArray& text, QByteArray& out, QString* error)
{
    qsizetype amp = text.indexOf('&');
    if (amp < 0) {
        out = text;
        return true;
    }
    out = text.left(amp);
    while (amp >= 0) {
        qsizetype semicolon = -1;
        // The semicolon must come within seven bytes of the &, which is ample for the longest name
        // in the table, four letters.
        for (qsizetype j = amp + 1; j <= amp + 7 && j < text.size(); ++j) {
            if (text[j] == ';') {
                semicolon = j;
                break;
            }
        }
        if (semicolon < 0) {
            if (error)
                *error = QStringLiteral("expected a semicolon");
            return false;
        }
        const QByteArray name = text.mid(amp + 1, semicolon - amp - 1);
        const Entity* found = nullptr;
        for (const Entity& e : entities) {
            if (name == e.name)
                found = &e;
        }
        if (!found) {
            if (error)
                *error = QStringLiteral("unknown escape code '%1'").arg(QString::fromUtf8(name));
            return false;
        }
        out += found->character;
        amp = text.indexOf('&', semicolon + 1);
        // Adds the plain text up to the next &. In "a&lt;b" the & is at 1 and the semicolon at 4,
        // so "lt" gives < and then the single byte at 5 follows. Decoded output is not scanned
        // again, so "&amp;lt;" becomes "&lt;".
        out += text.mid(semicolon + 1, (amp < 0 ? text.size() : amp) - semicolon - 1);
    }
    return true;
}

// The default callbacks accept everything, so a derived parser overrides just those it needs.
bool DaxXMLParser::parseData(const QByteArray&)
{
    return true;
}

bool DaxXMLParser::parseNodeOpen(const QByteArray&)
{
    return true;
}

bool DaxXMLParser::parseNodeClose(const QByteArray&)
{
    return true;
}

bool DaxXMLParser::parseProperty(const QByteArray&, const QByteArray&)
{
    return true;
}

void DaxXMLParser::parseError(int position, const QString& message)
{
    // The message and the whole input go in with one arg() call, so percent signs in the input are
    // not taken for placeholders.
    const QByteArray text = QStringLiteral("PARSE ERROR [%1]: %2\n%3\n")
                                .arg(position)
                                .arg(message, QString::fromUtf8(data))
                                .toUtf8();
    // Passed as an argument to "%s", as the input may contain format characters.
    daxLogOutput(DaxLogError, "daxxmlparser", __LINE__, "%s", text.constData());
    // Setting this variable stops the process at the first parse error, with the failing call
    // still on the stack.
    if (qEnvironmentVariableIsSet("DaxXML_ABORTONPARSE"))
        abort();
}
