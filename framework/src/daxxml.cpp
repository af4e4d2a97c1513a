// The XML document tree: the owning document, node handles, writing text and the tree builder.
#include "daxxml.h"
#include "daxxmlnode.h"
#include "daxxmlparser.h"
#include "daxxmltreeparser.h"

#include "daxlog.h"
#include "daxxmlnodedata_p.h"

#include <QFile>

#include <utility>

// ---- DaxXMLNode

bool DaxXMLNode::gotoNext()
{
    if (!d)
        return false;
    // Past the last sibling d becomes null and the handle is invalid, so a caller that still needs
    // the position must keep a copy. The other goto methods behave the same way.
    d = d->next;
    return d != nullptr;
}

bool DaxXMLNode::gotoPrev()
{
    if (!d)
        return false;
    d = d->prev;
    return d != nullptr;
}

bool DaxXMLNode::gotoParent()
{
    if (!d)
        return false;
    d = d->parent;
    return d != nullptr;
}

bool DaxXMLNode::gotoFirstChild()
{
    if (!d)
        return false;
    d = d->firstChild;
    return d != nullptr;
}

bool DaxXMLNode::gotoLastChild()
{
    if (!d)
        return false;
    d = d->lastChild;
    return d != nullptr;
}

// Leaves this handle where it is and returns a new one, which is invalid when there is no such
// neighbour or this handle is null.
DaxXMLNode DaxXMLNode::next() const
{
    return d ? d->next : nullptr;
}

DaxXMLNode DaxXMLNode::prev() const
{
    return d ? d->prev : nullptr;
}

DaxXMLNode DaxXMLNode::parent() const
{
    return d ? d->parent : nullptr;
}

DaxXMLNode DaxXMLNode::firstChild() const
{
    return d ? d->firstChild : nullptr;
}

DaxXMLNode DaxXMLNode::lastChild() const
{
    return d ? d->lastChild : nullptr;
}

// Finds the n-th child among those with this name, counting from 0; other children are not
// counted.
DaxXMLNode DaxXMLNode::child(const QString& name, int n) const
{
    return d ? d->findChild(name, n) : nullptr;
}

DaxXMLNode DaxXMLNode::child(int i) const
{
    return d ? d->findChild(i) : nullptr;
}

int DaxXMLNode::count() const
{
    return d ? d->count : 0;
}

// Adds a deep copy, so the given node stays in its own tree and later changes to it do not reach
// the copy. The returned handle points to the copy.
DaxXMLNode DaxXMLNode::addChild(const DaxXMLNode& node, int index)
{
    if (!d || !node.d)
        return DaxXMLNode();
    return d->addChild(node.d, index);
}

DaxXMLNode DaxXMLNode::addChild(const QString& name, int index)
{
    return d ? d->addChild(name, index) : nullptr;
}

// Frees the child with its whole subtree, so handles that point into it must not be used
// afterwards. Does nothing when no child matches.
void DaxXMLNode::removeChild(const QString& name, int n)
{
    if (DaxXMLNodeData* child = d ? d->findChild(name, n) : nullptr)
        child->remove();
}

void DaxXMLNode::removeChild(int i)
{
    if (DaxXMLNodeData* child = d ? d->findChild(i) : nullptr)
        child->remove();
}

void DaxXMLNode::remove()
{
    // A root is left alone because a DaxXML object owns it and will free it itself.
    if (!d || !d->parent)
        return;
    d->remove();
    // The node is gone, so this handle is cleared; copies of the handle are not.
    d = nullptr;
}

QString DaxXMLNode::name() const
{
    return d ? d->name : QString();
}

void DaxXMLNode::setName(const QString& name)
{
    if (d)
        d->name = name;
}

QString DaxXMLNode::data() const
{
    return d ? d->data : QString();
}

void DaxXMLNode::setData(const QString& data)
{
    if (d)
        d->data = data;
}

void DaxXMLNode::propSet(const QString& name, const QString& value)
{
    if (d)
        d->props.insert(name, value);
}

QString DaxXMLNode::propGet(const QString& name)
{
    if (!d)
        return QString();
    return d->props[name];
}

const QHash<QString, QString>& DaxXMLNode::props() const
{
    // A null handle still needs something to return by reference, so an empty hash that outlives
    // the call stands in.
    static const QHash<QString, QString> none;
    return d ? d->props : none;
}

bool DaxXMLNode::isRoot() const
{
    return d && !d->parent;
}

// True for a node without any links, such as the root of a newly made document.
bool DaxXMLNode::isOrphan() const
{
    return d && !d->parent && !d->next && !d->prev && !d->firstChild;
}

bool DaxXMLNode::hasChildren() const
{
    return d && d->count > 0;
}

bool DaxXMLNode::hasData() const
{
    return d && !d->data.isEmpty();
}

bool DaxXMLNode::hasProps() const
{
    return d && !d->props.isEmpty();
}

namespace {

// Writes a childless node completely, but for a node with children just the start tag; closeTag
// writes its text and end tag later.
void openTag(QString& out, const DaxXMLNodeData* node, int depth)
{
    out += QString(depth, QLatin1Char('\t'));
    out += QLatin1Char('<');
    out += node->name;
    // QHash has no defined order, so the properties may come out in a different order from the one
    // they were set in.
    for (auto it = node->props.cbegin(); it != node->props.cend(); ++it) {
        out += QLatin1Char(' ');
        out += it.key();
        out += QLatin1String("=\"");
        out += DaxXMLParser::escape(it.value());
        out += QLatin1Char('"');
    }
    if (node->firstChild) {
        out += QLatin1String(">\n");
    } else if (node->data.isEmpty()) {
        out += QLatin1String("/>");
    } else {
        out += QLatin1Char('>');
        out += DaxXMLParser::escape(node->data);
        out += QLatin1String("</");
        out += node->name;
        out += QLatin1Char('>');
    }
}

// The end of a node with children: its text follows them.
void closeTag(QString& out, const DaxXMLNodeData* node, int depth)
{
    out += DaxXMLParser::escape(node->data);
    out += QString(depth, QLatin1Char('\t'));
    out += QLatin1String("</");
    out += node->name;
    out += QLatin1Char('>');
}

} // namespace

QString DaxXMLNode::toString(int indent) const
{
    if (!d)
        return QString();
    QString out;
    // The XML declaration belongs to a whole document, so text started at a deeper indent leaves
    // it out.
    if (indent == 0)
        out += QLatin1String("<?xml version=\"1.0\"?>\n");
    // Depth first without recursion, so deep trees cannot exhaust the stack.
    const DaxXMLNodeData* node = d;
    int depth = indent;
    for (;;) {
        // For a root a with children b and c this writes the start tag of a, then b and c one tab
        // deeper, then climbs back and writes the end tag of a.
        openTag(out, node, depth);
        if (node->firstChild) {
            node = node->firstChild;
            ++depth;
            continue;
        }
        // The node is complete here. Move to its next sibling, or climb and close parents until
        // one has a sibling.
        for (;;) {
            // This test must come before the step to next, or siblings of the starting node would
            // be written too.
            if (node == d)
                return out;
            out += QLatin1Char('\n');
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
            --depth;
            closeTag(out, node, depth);
        }
    }
}

bool DaxXMLNode::toFile(const QString& path) const
{
    // A null handle gives null text, and leaving before the open keeps an existing file from being
    // truncated.
    const QString text = toString(0);
    if (text.isNull())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(text.toUtf8());
    return true;
}

void DaxXMLNode::dump() const
{
    daxLogOutput(DaxLogInfo, "daxxml", __LINE__, "%s\n", toString(0).toUtf8().constData());
}

// ---- DaxXML

DaxXML::DaxXML()
    : _root(new DaxXMLNodeData)
{
}

DaxXML::DaxXML(const QString& name)
    : _root(new DaxXMLNodeData(name))
{
}

DaxXML::DaxXML(const DaxXML& other)
    : _root(other._root->copy())
{
}

// The source gets a fresh empty root, since the other methods use _root without a null check.
DaxXML::DaxXML(DaxXML&& other) noexcept
    : _root(std::exchange(other._root, new DaxXMLNodeData))
{
}

// Copies the node's subtree, so the document does not depend on the tree the node came from. An
// invalid handle gives an empty document.
DaxXML::DaxXML(const DaxXMLNode& node)
    : _root(node.isValid() ? node.node()->copy() : new DaxXMLNodeData)
{
}

DaxXML::~DaxXML()
{
    // The root has no parent, so remove() just frees the subtree and the node itself.
    _root->remove();
}

DaxXML& DaxXML::operator=(const DaxXML& other)
{
    // Goes through the node overload, which copies before it frees, so assigning a document to
    // itself works.
    return *this = other.root();
}

DaxXML& DaxXML::operator=(DaxXML&& other) noexcept
{
    // The old tree passes to other and lives until that object is changed or destroyed.
    std::swap(_root, other._root);
    return *this;
}

DaxXML& DaxXML::operator=(const DaxXMLNode& node)
{
    // Copy first: the node may lie in this very tree.
    DaxXMLNodeData* replacement = node.isValid() ? node.node()->copy() : new DaxXMLNodeData;
    _root->remove();
    _root = replacement;
    return *this;
}

void DaxXML::clear()
{
    _root->remove();
    _root = new DaxXMLNodeData;
}

bool DaxXML::isValid() const
{
    // An empty root name marks an empty document, which is also what the failed reads below
    // return.
    return !_root->name.isEmpty();
}

DaxXML DaxXML::fileToXML(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return DaxXML();
    return stringToXML(QString::fromUtf8(file.readAll()));
}

DaxXML DaxXML::stringToXML(const QString& text)
{
    if (text.isNull())
        return DaxXML();
    DaxXMLTreeParser parser;
    return parser.parseString(text);
}

// ---- DaxXMLTreeParser

namespace {

// "ns:name" gives "name"; with two colons the part between them.
QString stripPrefix(const QByteArray& name)
{
    const qsizetype first = name.indexOf(':');
    if (first < 0)
        return QString::fromUtf8(name);
    // For "a:b:c" first is 1 and second is 3, so one character from index 2 is taken, giving "b".
    // Without a second colon, -1 takes the rest.
    const qsizetype second = name.indexOf(':', first + 1);
    return QString::fromUtf8(name.mid(first + 1, second < 0 ? -1 : second - first - 1));
}

} // namespace

// Builds the tree through the callbacks below: current is the open element and depth the number of
// open elements. Both are reset here, so one parser can read several texts.
DaxXML DaxXMLTreeParser::parseString(const QString& text)
{
    DaxXML document;
    depth = 0;
    current = document.root();
    if (!parse(text)) {
        daxLogOutput(DaxLogError, "daxxml", __LINE__, "parse error\n");
        return DaxXML();
    }
    // The scanner does not pair tags itself, so an element left open shows up here: "<a><b></b>"
    // ends with depth 1.
    if (depth != 0) {
        daxLogOutput(DaxLogError, "daxxml", __LINE__, "level error %d\n", depth);
        return DaxXML();
    }
    return document;
}

bool DaxXMLTreeParser::parseNodeOpen(const QByteArray& name)
{
    // After the root element has closed there is no current node: the element goes nowhere.
    if (depth == 0)
        current.setName(stripPrefix(name));
    else
        current = current.addChild(stripPrefix(name));
    ++depth;
    return true;
}

bool DaxXMLTreeParser::parseNodeClose(const QByteArray& name)
{
    // Returning false ends the parse. Prefixes are ignored in the comparison. A second root fails
    // here as well: in "<a/><b/>" current is null by then, so its empty name does not match "b".
    if (depth == 0 || stripPrefix(name) != current.name())
        return false;
    current.gotoParent();
    --depth;
    return true;
}

bool DaxXMLTreeParser::parseProperty(const QByteArray& name, const QByteArray& value)
{
    // Of two properties that share a name once the prefix is gone, the later one wins.
    current.propSet(stripPrefix(name), QString::fromUtf8(value));
    return true;
}

bool DaxXMLTreeParser::parseData(const QByteArray& text)
{
    // Replaces earlier text of the same element, so "<a>x<b/>y</a>" keeps "y" for a.
    current.setData(QString::fromUtf8(text));
    return true;
}
