/*
 * Tests the XML document tree: reading, writing, editing and copying. The corpus tests compare the
 * tree with what xmllint and a Python script make of the same files, by flattening each document
 * into a JSON list of elements. The remaining tests build small documents in memory and check
 * order, links, cursor moves and the results for invalid nodes. Nodes are light handles into a
 * document, so tests fetch root() again wherever they need it. The corpus and reject tests need
 * xmllint, and the comparison of trees also needs python3.
 */
#include "daxxml.h"
#include "daxxmlnode.h"

#include "qstringprint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace {

// The macro must expand to a string literal, since it is joined with "/xml" at compile time.
const QString corpusDir = QStringLiteral(ZEL_TEST_DATA_DIR "/xml");

// Gives full paths in name order. The same strings go to the Python script and later serve as keys
// into its result, so they must not be altered in between.
QStringList corpusFiles()
{
    QStringList files;
    for (const QString& name : QDir(corpusDir).entryList({"*.xml"}, QDir::Files, QDir::Name))
        files << corpusDir + "/" + name;
    return files;
}

// Same form as xmlcanon.py: [depth, name, sorted [property, value] pairs, text] per element.
void canonical(DaxXMLNode node, int depth, QJsonArray& out)
{
    // Sorted so that the order in which properties are stored or written does not matter to the
    // comparison.
    QStringList keys = node.props().keys();
    keys.sort();
    QJsonArray props;
    for (const QString& key : keys)
        props.append(QJsonArray {key, node.props().value(key)});
    // The element goes in before its children, so depth and order together describe the tree:
    // <a><b/></a> gives an entry for a at depth 0, then one for b at depth 1.
    out.append(QJsonArray {depth, node.name(), props, node.data()});
    // The child is a cursor: gotoNext() moves it along the siblings and leaves it invalid after
    // the last, which ends the loop.
    for (DaxXMLNode child = node.firstChild(); child.isValid(); child.gotoNext())
        canonical(child, depth + 1, out);
}

QJsonArray canonical(const DaxXML& document)
{
    QJsonArray out;
    canonical(document.root(), 0, out);
    return out;
}

// Runs a program to its end and returns its exit code, or -1 if it did not start, took longer than
// 30 seconds or crashed. Standard output is handed back only when the caller passes a buffer.
int runTool(
    const QString& program, const QStringList& args, const QByteArray& input, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted())
        return -1;
    process.write(input);
    // Signals end of input; a tool that reads standard input would otherwise wait until the
    // timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(DaxXMLCorpus, ReadsAsXmllintAndPythonRead)
{
    const QStringList files = corpusFiles();
    // Keeps the test from passing without checking anything when the data directory is missing or
    // nearly empty.
    ASSERT_GE(files.size(), 3);
    for (const QString& file : files)
        EXPECT_EQ(runTool("xmllint", {"--noout", file}, {}), 0) << file.toStdString();

    // One Python run handles all the files and prints a single JSON object with an entry per path.
    QByteArray json;
    ASSERT_EQ(
        runTool("python3", QStringList {ZEL_SOURCE_DIR "/framework/tests/xmlcanon.py"} + files, {}, &json),
        0);
    const QJsonObject expected = QJsonDocument::fromJson(json).object();
    for (const QString& file : files) {
        const DaxXML document = DaxXML::fileToXML(file);
        EXPECT_TRUE(document.isValid()) << file.toStdString();
        // A path missing from the script's output yields an empty array. The tree's own list has
        // at least the root entry, so that case fails too.
        EXPECT_EQ(canonical(document), expected.value(file).toArray())
            << file.toStdString() << "\n"
            << QJsonDocument(canonical(document)).toJson().toStdString();
    }
}

// Reads each file, writes it out, and reads the result again. xmllint must accept the written
// copy, and both trees must match apart from blanks around text.
TEST(DaxXMLCorpus, WrittenTextReadsBackTheSame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString& file : corpusFiles()) {
        const DaxXML document = DaxXML::fileToXML(file);
        const QString copy = dir.filePath(QFileInfo(file).fileName());
        ASSERT_TRUE(document.root().toFile(copy));
        EXPECT_EQ(runTool("xmllint", {"--noout", copy}, {}), 0) << copy.toStdString();
        // Text after children picks up the closing tag's indentation, so compare leaf-text trees only.
        const DaxXML again = DaxXML::fileToXML(copy);
        QJsonArray a = canonical(document), b = canonical(again);
        // Must stop the test on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            QJsonArray x = a[i].toArray(), y = b[i].toArray();
            // Entry 3 of an element is its text. Depth, name and properties are compared exactly.
            x[3] = x[3].toString().trimmed();
            y[3] = y[3].toString().trimmed();
            EXPECT_EQ(x, y) << file.toStdString() << " entry " << i;
        }
    }
}

struct RejectCase
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    const char* text;
};

// clang-format off
const RejectCase rejectCases[] = {
    {"Unclosed", "<a><b></b>"},
    {"Mismatched", "<a><b></a>"},
    {"UnterminatedValue", "<a x='1></a>"},
    {"UnknownEntity", "<a>&nbsp;</a>"},
    {"BareAmpersand", "<a>x & y</a>"},
    {"TwoRoots", "<a></a><b></b>"},
    {"UnquotedValue", "<a x=1/>"},
    {"BlankBeforeName", "< a/>"},
    {"UnfinishedTag", "<a></a"},
};
// clang-format on

class DaxXMLReject : public testing::TestWithParam<RejectCase>
{
};

// xmllint and the reader must both refuse the text. The document must also come out empty: in the
// unclosed case b is already complete when the input ends, yet the root has no children.
TEST_P(DaxXMLReject, LikeXmllint)
{
    const RejectCase& c = GetParam();
    // The "-" argument makes xmllint read the text from standard input.
    EXPECT_NE(runTool("xmllint", {"--noout", "-"}, QByteArray(c.text)), 0);
    const DaxXML document = DaxXML::stringToXML(QString::fromUtf8(c.text));
    EXPECT_FALSE(document.isValid());
    EXPECT_EQ(document.root().count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DaxXMLReject, testing::ValuesIn(rejectCases),
    [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

// The inputs here are well-formed XML that this reader treats differently. The checks pin that
// behaviour, so supporting more of the standard means changing them.
TEST(DaxXML, DeviationsFromFullXml)
{
    // No CDATA sections: the "<![CDATA[" opens a comment that runs to the next "?>" or "-->".
    EXPECT_FALSE(DaxXML::stringToXML("<a><![CDATA[x]]></a>").isValid());
    // No numeric character references.
    EXPECT_FALSE(DaxXML::stringToXML("<a>&#65;</a>").isValid());
    // A document type declaration swallows everything up to the next comment end.
    EXPECT_FALSE(DaxXML::stringToXML("<!DOCTYPE a><a>x</a>").isValid());
    const DaxXML after = DaxXML::stringToXML("<!DOCTYPE a [<!-- x -->]><a>x</a>");
    EXPECT_FALSE(after.isValid()); // "]>" is left over as text before the root: nothing to close
    // The declaration runs on to the end of the comment, which makes b the first element seen.
    const DaxXML swallowed = DaxXML::stringToXML("<!DOCTYPE a><!-- e --><b>y</b>");
    EXPECT_EQ(swallowed.root().name(), "b");
    EXPECT_EQ(swallowed.root().data(), "y");
}

// Pins the written layout: one tab per level, children before text, and the XML declaration at
// level 0 only.
TEST(DaxXML, ChildAndTextWrittenBack)
{
    const DaxXML document = DaxXML::stringToXML("<a><b/>text</a>");
    ASSERT_TRUE(document.isValid());
    EXPECT_EQ(document.root().toString(0), "<?xml version=\"1.0\"?>\n<a>\n\t<b/>\ntext</a>");
    // The closing tag's tab lands right behind the text. Read back, it becomes part of the text,
    // which is why the corpus round trip trims.
    EXPECT_EQ(document.root().toString(1), "\t<a>\n\t\t<b/>\ntext\t</a>");
    EXPECT_EQ(document.root().child(0).toString(2), "\t\t<b/>");

    DaxXML leaf("v");
    leaf.root().setData("1 < 2 & \"3\"");
    leaf.root().propSet("k", "it's <x>");
    EXPECT_EQ(leaf.root().toString(0),
        "<?xml version=\"1.0\"?>\n<v k=\"it&apos;s &lt;x&gt;\">1 &lt; 2 &amp; &quot;3&quot;</v>");
    // An invalid node gives a null string, not just an empty one.
    EXPECT_TRUE(DaxXMLNode().toString(0).isNull());
}

// The text of an element is a single value, so "two" replaces "one" when it follows the child b.
TEST(DaxXML, LastTextRunWinsAndNamespacesAreStripped)
{
    const DaxXML document = DaxXML::stringToXML("<ns:a p:x='1'>one<b/>two<c:d:e/></ns:a>");
    ASSERT_TRUE(document.isValid());
    const DaxXMLNode root = document.root();
    EXPECT_EQ(root.name(), "a");
    EXPECT_EQ(root.data(), "two");
    EXPECT_EQ(root.props().value("x"), "1");
    // Of the three parts in c:d:e the middle one is kept: the name starts after the first colon
    // and ends at the second.
    EXPECT_EQ(root.child(1).name(), "d");
}

TEST(DaxXML, OpenElementsGiveAnEmptyDocument)
{
    EXPECT_FALSE(DaxXML::stringToXML("<a><b/>").isValid());
    EXPECT_FALSE(DaxXML::stringToXML(QString()).isValid());
    EXPECT_FALSE(DaxXML::fileToXML("/nonexistent/file.xml").isValid());
}

struct InsertCase
{
    const char* name;
    // Number of children made beforehand, named c0, c1 and so on.
    int children;
    int index;
    // Expected child names from first to last, separated by blanks.
    const char* order;
};

// clang-format off
const InsertCase insertCases[] = {
    {"AppendWhenNegative",        2, -1, "c0 c1 new"},
    {"FrontAtZero",               2,  0, "new c0 c1"},
    {"FrontOfEmpty",              0,  0, "new"},
    {"BetweenTwo",                2,  1, "c0 new c1"},
    {"AfterLastAppends",          1,  1, "c0 new"},
    {"IndexTwoOfOneAppends",      1,  2, "c0 new"},
    {"FarIndexAppends",           3,  9, "c0 c1 c2 new"},
};
// clang-format on

class DaxXMLInsert : public testing::TestWithParam<InsertCase>
{
};

// Lists the child names in forward order, whichever way it walks. Backwards it starts at the last
// child and prepends, so a broken link in one direction makes the two results differ.
QString childOrder(DaxXMLNode node, bool backwards = false)
{
    QStringList names;
    DaxXMLNode child = backwards ? node.lastChild() : node.firstChild();
    for (; child.isValid(); backwards ? child.gotoPrev() : child.gotoNext())
        backwards ? names.prepend(child.name()) : names.append(child.name());
    return names.join(' ');
}

// A negative index or one past the end appends. Otherwise the new node goes before the child now
// at that index: with c0 and c1, index 1 gives c0 new c1.
TEST_P(DaxXMLInsert, Order)
{
    const InsertCase& c = GetParam();
    DaxXML document("root");
    for (int i = 0; i < c.children; ++i)
        document.root().addChild(QStringLiteral("c%1").arg(i));
    const DaxXMLNode added = document.root().addChild("new", c.index);
    EXPECT_EQ(added.parent().node(), document.root().node());
    EXPECT_EQ(document.root().count(), c.children + 1);
    EXPECT_EQ(childOrder(document.root()), c.order);
    EXPECT_EQ(childOrder(document.root(), true), c.order);
}

INSTANTIATE_TEST_SUITE_P(Cases, DaxXMLInsert, testing::ValuesIn(insertCases),
    [](const testing::TestParamInfo<InsertCase>& info) { return std::string(info.param.name); });

TEST(DaxXML, RemoveKeepsLinksWhole)
{
    DaxXML document("root");
    DaxXMLNode root = document.root();
    // addChild() returns the new node, so the chain nests and every child carries two levels that
    // must go with it when it is removed.
    for (const char* name : {"a", "b", "a", "c"})
        root.addChild(name).addChild("grandchild").addChild("leaf");
    // The index counts among children of that name, so 1 means the second a: a b a c becomes a b
    // c.
    root.removeChild("a", 1);
    EXPECT_EQ(childOrder(root), "a b c");
    root.removeChild(0);
    EXPECT_EQ(childOrder(root), "b c");
    EXPECT_EQ(childOrder(root, true), "b c");
    // An index out of range and an unknown name are both ignored.
    root.removeChild(5);
    root.removeChild("zz");
    EXPECT_EQ(root.count(), 2);

    // Removing through a handle also makes that handle invalid, and the parent's last child must
    // move back to b.
    DaxXMLNode last = root.lastChild();
    last.remove();
    EXPECT_FALSE(last.isValid());
    EXPECT_EQ(childOrder(root, true), "b");
    // With one child left, both ends must point to the same node.
    EXPECT_EQ(root.firstChild().node(), root.lastChild().node());
    root.firstChild().removeChild(0);
    EXPECT_FALSE(root.firstChild().hasChildren());
}

// The goto calls move the handle itself and report whether they reached a node, while next(),
// prev() and child() return another handle and leave this one in place.
TEST(DaxXML, CursorsAndPredicates)
{
    DaxXML document = DaxXML::stringToXML("<r><a x='1'/><b>t</b><c/></r>");
    DaxXMLNode node = document.root();
    EXPECT_TRUE(node.isRoot());
    EXPECT_FALSE(node.isOrphan());
    EXPECT_TRUE(node.gotoFirstChild());
    EXPECT_EQ(node.name(), "a");
    EXPECT_TRUE(node.hasProps());
    EXPECT_FALSE(node.hasData());
    EXPECT_TRUE(node.gotoNext());
    EXPECT_TRUE(node.hasData());
    EXPECT_EQ(node.prev().name(), "a");
    EXPECT_EQ(node.next().name(), "c");
    EXPECT_TRUE(node.gotoParent());
    EXPECT_TRUE(node.gotoLastChild());
    EXPECT_EQ(node.name(), "c");
    // Moving past the last sibling makes the handle invalid, and no goto call brings it back. The
    // calls that follow show that an invalid handle gives empty results and ignores changes.
    EXPECT_FALSE(node.gotoNext());
    EXPECT_FALSE(node.isValid());
    EXPECT_FALSE(node.gotoPrev());
    EXPECT_FALSE(node.gotoParent());
    EXPECT_FALSE(node.next().isValid());
    EXPECT_EQ(node.count(), 0);
    EXPECT_TRUE(node.name().isEmpty());
    node.setName("ignored");
    EXPECT_TRUE(node.props().isEmpty());
    EXPECT_TRUE(node.propGet("x").isNull());
    EXPECT_FALSE(node.addChild("x").isValid());
    EXPECT_FALSE(document.root().addChild(DaxXMLNode()).isValid());
    // A root without children counts as an orphan; the root above, which has three, does not.
    EXPECT_TRUE(DaxXML("lonely").root().isOrphan());
    EXPECT_EQ(document.root().child("b").data(), "t");
    EXPECT_FALSE(document.root().child("b", 1).isValid());
    // Here a negative index finds nothing, unlike in addChild(), where it means append.
    EXPECT_FALSE(document.root().child(-1).isValid());
}

// Asking a valid node for a missing property stores it with an empty value, so a mere read changes
// hasProps() and the written text.
TEST(DaxXML, MissingPropertyAppearsWhenAskedFor)
{
    DaxXML document("n");
    EXPECT_EQ(document.root().propGet("k"), "");
    EXPECT_TRUE(document.root().hasProps());
    EXPECT_EQ(document.root().toString(0), "<?xml version=\"1.0\"?>\n<n k=\"\"/>");
}

// remove() does nothing on a root and leaves the handle valid; clear() is the call that empties a
// document.
TEST(DaxXML, RootStaysAndClearEmpties)
{
    DaxXML document = DaxXML::stringToXML("<r><a/></r>");
    DaxXMLNode root = document.root();
    root.remove();
    EXPECT_TRUE(root.isValid());
    EXPECT_EQ(document.root().count(), 1);
    document.clear();
    EXPECT_FALSE(document.isValid());
    EXPECT_EQ(document.root().count(), 0);
}

TEST(DaxXML, CopiesAreDeep)
{
    const DaxXML original = DaxXML::stringToXML("<r><a x='1'><b>t</b></a><c/></r>");
    // Taken before the edits, so a node shared between copy and original would show up as a
    // difference in text.
    const QString text = original.root().toString(0);

    DaxXML copy = original;
    copy.root().child("a").child("b").setData("changed");
    copy.root().child("a").propSet("x", "2");
    copy.root().removeChild("c");
    EXPECT_EQ(original.root().toString(0), text);

    // A node copied into another tree, and a document replaced by a part of itself.
    DaxXML other("o");
    // The subtree is copied into the other document, with its new parent set; the original keeps
    // its own a, which is used again below.
    const DaxXMLNode inserted = other.root().addChild(original.root().child("a"), 0);
    EXPECT_EQ(inserted.child("b").data(), "t");
    EXPECT_EQ(inserted.parent().node(), other.root().node());
    EXPECT_TRUE(DaxXML(original.root().child("a")).root().isRoot());
    // The source lies inside the tree being replaced, so the assignment has to copy it before the
    // old nodes are freed.
    copy = copy.root().child("a");
    EXPECT_EQ(copy.root().name(), "a");
    EXPECT_EQ(copy.root().child("b").data(), "changed");
    // Assigning an invalid node leaves the document invalid.
    copy = DaxXMLNode();
    EXPECT_FALSE(copy.isValid());
}

// Reading, copying, removing and destroying must not recurse once per level, or a document this
// deep could exhaust the stack.
TEST(DaxXML, DeepNestingNeedsNoDeepStack)
{
    constexpr int depth = 200000;
    const QString text = QString("<a>").repeated(depth) + QString("</a>").repeated(depth);
    DaxXML document = DaxXML::stringToXML(text);
    ASSERT_TRUE(document.isValid());
    DaxXML copy = document;
    DaxXMLNode node = copy.root();
    // Starts at 1 for the root, so 199999 successful moves give 200000 levels.
    int levels = 1;
    while (node.gotoFirstChild())
        ++levels;
    EXPECT_EQ(levels, depth);
    // One call has to free 199999 nested elements.
    document.root().firstChild().remove();
    EXPECT_EQ(document.root().count(), 0);

    // Written text grows with the square of the depth (indentation): keep that part small.
    const DaxXML medium = DaxXML::stringToXML(QString("<a>").repeated(3000) + QString("</a>").repeated(3000));
    // 3000 levels already need about 9 million tabs, counting opening and closing lines; 200000
    // levels would need about 40 billion.
    EXPECT_TRUE(DaxXML::stringToXML(medium.root().toString(0)).isValid());
}

} // namespace
