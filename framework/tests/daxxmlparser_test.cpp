/*
 * Tests the event-driven XML scanner beneath the document tree. A recording subclass turns each
 * callback into a line of text, and a table of inputs gives the expected lines and the result of
 * parse(). Further tests cover escaping and unescaping, and the error report of the base class,
 * which goes to the log and can abort the process. The scanner reports tags as they come and does
 * not itself demand that every element is closed.
 */
#include "daxlog.h"
#include "daxxmlparser.h"

#include "logwait.h"
#include "qstringprint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>

namespace {

// Records every event as a line of text; returns false on an open of "stop".
class RecordingParser : public DaxXMLParser
{
public:
    // Callbacks in the order they arrive. Nothing clears the list, so each test uses a fresh
    // parser.
    QStringList events;

protected:
    // The event is recorded before the refusal, so "open stop" still appears as the last line when
    // the scan is cut short.
    bool parseNodeOpen(const QByteArray& name) override
    {
        events << "open " + QString::fromUtf8(name);
        return name != "stop";
    }
    bool parseNodeClose(const QByteArray& name) override
    {
        events << "close " + QString::fromUtf8(name);
        return true;
    }
    bool parseProperty(const QByteArray& name, const QByteArray& value) override
    {
        events << "prop " + QString::fromUtf8(name) + "=" + QString::fromUtf8(value);
        return true;
    }
    bool parseData(const QByteArray& text) override
    {
        events << "data " + QString::fromUtf8(text);
        return true;
    }
    // Replaces the base class report, so errors end up among the events and not in the log. The
    // message already holds the line and character, which lets the cases pin the position.
    void parseError(int, const QString& message) override { events << "error " + message; }
};

struct ScanCase
{
    // Used as the test's name, so it must be unique and contain only letters, digits or
    // underscores.
    const char* name;
    const char* text;
    // Expected return value of parse(). It can be true although an error was reported: after a
    // mangled property the scan goes on.
    bool result;
    QStringList events;
};

// GoogleTest finds this overload by the argument's type and prints the case name in place of the
// whole struct.
void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.name;
}

// clang-format off
const ScanCase scanCases[] = {
    {"EmptyElement", "<a/>", true, {"open a", "close a"}},
    {"BlankBeforeSlash", "<a />", true, {"open a", "close a"}},
    {"NestedWithText", "<a><b>x</b></a>", true, {"open a", "open b", "data x", "close b", "close a"}},
    {"NamedEntities", "<a>1 &lt; 2 &amp;&gt; &quot;&apos;</a>", true, {"open a", "data 1 < 2 &> \"'", "close a"}},
    {"NumericReference", "<a>&#65;</a>", false,
        {"open a", "error data parse error at line 1, char 8"}},
    {"GreaterThanInQuotedValue", "<a x=\"1>2\"/>", true, {"open a", "prop x=1>2", "close a"}},
    {"OtherQuoteInValue", "<a x='say \"hi\"' y=\"it's\"/>", true,
        {"open a", "prop x=say \"hi\"", "prop y=it's", "close a"}},
    {"EscapedValue", "<a x=\"&lt;&amp;&quot;\"/>", true, {"open a", "prop x=<&\"", "close a"}},
    {"BlanksAroundEquals", "<a x = '1'\n\ty='2'></a>", true, {"open a", "prop x=1", "prop y=2", "close a"}},
    {"LeadingBlanksDroppedTrailingKept", "<a> \n\t t u \n</a>", true, {"open a", "data t u \n", "close a"}},
    {"BlankRunGivesNoData", "<a> \n </a>", true, {"open a", "close a"}},
    {"OutsideTextNeverHanded", "x<a/>y", true, {"open a", "close a"}},
    {"DeclarationAndCommentsSkipped", "<?xml version=\"1.0\"?>\n<!-- <b/> -->\n<a/>", true, {"open a", "close a"}},
    {"CommentInsideTextStays", "<a>x<!-- c -->y</a>", true, {"open a", "data x<!-- c -->y", "close a"}},
    {"DoctypeSwallowsToCommentEnd", "<!DOCTYPE r><r>t</r><!-- end --><s/>", true, {"open s", "close s"}},
    {"ApostropheInTextHidesMarkup", "<a>it's</a><b/>", true, {"open a"}},
    {"CloseTagWithBlank", "<a></a >", false, {"open a", "error illegal character in close node at line 1, char 6"}},
    {"CloseTagWithoutName", "</>", false, {"error close node has no name at line 1, char 1"}},
    {"EmptyTag", "<>", false, {"error node does not have a name at line 1, char 1"}},
    {"BlankBeforeName", "< a/>", false, {"error whitespace before start of node name at line 1, char 1"}},
    {"IllegalNameCharacter", "<a$/>", false, {"error illegal character in node name at line 1, char 2"}},
    {"CloseBeforeOpen", "a>b", false, {"error node close found before open at line 1, char 1"}},
    {"UnfinishedTag", "<a><b", false, {"open a", "error reached the end of data and node did not close at line 1, char 5"}},
    {"PropertyNameWithoutEquals", "<a x y='1'/>", false,
        {"open a", "error illegal character between property name and = at line 1, char 5"}},
    {"UnquotedValue", "<a x=1/>", false, {"open a", "error illegal character between property = and value at line 1, char 5"}},
    {"IllegalPropertyNameCharacter", "<a x$='1'/>", false, {"open a", "error illegal character in property name at line 1, char 4"}},
    {"QuoteWhereAPropertyShouldStart", "<a 'x'/>", false,
        {"open a", "error illegal character while searching for node properties at line 1, char 3"}},
    {"UnknownEntityInValue", "<a x='&bad;'/>", false, {"open a", "error property parse error at line 1, char 6"}},
    {"MangledPropertyScanGoesOn", "<a x><b/></a>", true,
        {"open a", "error mangled property at line 1, char 4", "open b", "close b", "close a"}},
    {"ErrorOnALaterLine", "<a>\n<b>\n</c >", false,
        {"open a", "open b", "error illegal character in close node at line 3, char 4"}},
    {"CallbackFalseStopsSilently", "<a><stop/><b/></a>", false, {"open a", "open stop"}},
};
// clang-format on

class DaxXMLParserScan : public testing::TestWithParam<ScanCase>
{
};

TEST_P(DaxXMLParserScan, EventsAndResult)
{
    const ScanCase& c = GetParam();
    RecordingParser parser;
    EXPECT_EQ(parser.parse(QByteArray(c.text)), c.result);
    EXPECT_EQ(parser.events, c.events) << parser.events.join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, DaxXMLParserScan, testing::ValuesIn(scanCases),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// Empty input fails without a call to parseError(), so a caller learns of it from the return value
// alone.
TEST(DaxXMLParser, NullAndEmptyTextFailWithoutReport)
{
    RecordingParser parser;
    EXPECT_FALSE(parser.parse(QByteArray()));
    EXPECT_FALSE(parser.parse(QByteArray("")));
    EXPECT_FALSE(parser.parse(QString()));
    EXPECT_TRUE(parser.events.isEmpty());
}

// Goes through the QString overload. Characters of several bytes must come through whole in both
// property values and text.
TEST(DaxXMLParser, TextIsReadAsUtf8)
{
    RecordingParser parser;
    EXPECT_TRUE(parser.parse(QStringLiteral("<a t=\"é\">日本</a>")));
    EXPECT_EQ(parser.events, (QStringList {"open a", "prop t=é", "data 日本", "close a"}));
}

struct UnescapeCase
{
    const char* name;
    const char* text;
    // Whether unescape() should succeed; this decides if the next field is compared with the
    // output or with the error text.
    bool ok;
    const char* result; // or the error text
};

// clang-format off
const UnescapeCase unescapeCases[] = {
    {"NoAmpersand", "plain; text", true, "plain; text"},
    {"AllFive", "&amp;&apos;&quot;&lt;&gt;", true, "&'\"<>"},
    {"TextAround", "a&amp;b&lt;c", true, "a&b<c"},
    {"NoSemicolon", "a &amp b", false, "expected a semicolon"},
    {"SemicolonTooFar", "&abcdefg;", false, "expected a semicolon"},
    {"UnknownName", "&abcdef;", false, "unknown escape code 'abcdef'"},
    {"NumericReference", "&#60;", false, "unknown escape code '#60'"},
    {"UpperCaseName", "&AMP;", false, "unknown escape code 'AMP'"},
};
// clang-format on

class DaxXMLParserUnescape : public testing::TestWithParam<UnescapeCase>
{
};

// The semicolon is looked for within a short distance only. "&abcdef;" with six letters gets as
// far as the name lookup and fails there, while "&abcdefg;" with seven is reported as having no
// semicolon. Names are case-sensitive, so AMP is unknown.
TEST_P(DaxXMLParserUnescape, Result)
{
    const UnescapeCase& c = GetParam();
    QByteArray out;
    QString error;
    EXPECT_EQ(DaxXMLParser::unescape(QByteArray(c.text), out, &error), c.ok);
    // The output is compared only on success, so the table says nothing about what it holds after
    // a failure.
    if (c.ok)
        EXPECT_EQ(out, QByteArray(c.result));
    else
        EXPECT_EQ(error, QString::fromUtf8(c.result));
}

INSTANTIATE_TEST_SUITE_P(Cases, DaxXMLParserUnescape, testing::ValuesIn(unescapeCases),
    [](const testing::TestParamInfo<UnescapeCase>& info) { return std::string(info.param.name); });

// Escaping must replace each of the five characters once, without escaping the ampersands it has
// just written, and leave others such as é alone.
TEST(DaxXMLParser, EscapeReplacesTheFiveAndRoundTrips)
{
    const QString text = QStringLiteral("a\"b&c'd<e>f é");
    const QString escaped = DaxXMLParser::escape(text);
    EXPECT_EQ(escaped, QStringLiteral("a&quot;b&amp;c&apos;d&lt;e&gt;f é"));
    QByteArray back;
    // The error argument is optional and left out here. A failure ends the test, since the
    // comparison below needs the output.
    ASSERT_TRUE(DaxXMLParser::unescape(escaped.toUtf8(), back));
    EXPECT_EQ(QString::fromUtf8(back), text);
    EXPECT_EQ(DaxXMLParser::escape(QStringLiteral("plain")), QStringLiteral("plain"));
}

// Uses the plain base class, because the recording subclass overrides the report under test.
TEST(DaxXMLParser, BaseErrorReportIsLoggedWithTheText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("parser.log");
    // Must come before the parse, so that the report goes into this file.
    ASSERT_TRUE(openLogFile(path));
    DaxXMLParser parser;
    EXPECT_FALSE(parser.parse(QByteArray("<a><b")));
    EXPECT_TRUE(logContains(path, "[daxxmlparser:"));
    // The report ends with the text that was parsed, on a line of its own after the message.
    EXPECT_TRUE(logContains(
        path, "PARSE ERROR [5]: reached the end of data and node did not close at line 1, char 5\n<a><b\n"));
}

// With the variable set, a parse error ends the process, so the parse runs in a child process.
TEST(DaxXMLParser, AbortOnParseErrorWhenAsked)
{
    // This style starts the test program afresh for the child and does not just fork, which
    // matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is set inside the statement and so in the child only; the tests that run later
    // in this process do not see it.
    EXPECT_DEATH(
        {
            setenv("DaxXML_ABORTONPARSE", "1", 1);
            DaxXMLParser parser;
            parser.parse(QByteArray("<a"));
        },
        "");
}

} // namespace
