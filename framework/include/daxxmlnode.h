// A light cursor into a DaxXML tree; it never owns the node it points to.
#pragma once

#include <QHash>
#include <QString>

class DaxXMLNodeData;

class DaxXMLNode
{
public:
    DaxXMLNode() = default;
    DaxXMLNode(DaxXMLNodeData* node)
        : d(node)
    {
    }
    DaxXMLNode(const DaxXMLNode&) = default;
    DaxXMLNode& operator=(const DaxXMLNode&) = default;
    DaxXMLNode& operator=(DaxXMLNodeData* node)
    {
        d = node;
        return *this;
    }

    // Move along a link, possibly to null; true when the handle then points to a node.
    bool gotoNext();
    bool gotoPrev();
    bool gotoParent();
    bool gotoFirstChild();
    bool gotoLastChild();

    DaxXMLNode next() const;
    DaxXMLNode prev() const;
    DaxXMLNode parent() const;
    DaxXMLNode firstChild() const;
    DaxXMLNode lastChild() const;

    // The n-th child (0-based) among those with that name.
    DaxXMLNode child(const QString& name, int n = 0) const;
    DaxXMLNode child(int i) const;
    int count() const;

    // Index below 0 appends, 0 inserts at the front, k inserts after the (k-1)-th child (or appends).
    // Inserts a deep copy of node and returns a handle to the copy.
    DaxXMLNode addChild(const DaxXMLNode& node, int index = -1);
    DaxXMLNode addChild(const QString& name, int index = -1);
    void removeChild(const QString& name, int n = 0);
    void removeChild(int i);
    // Removes this node and its subtree unless it is a root; the handle becomes null.
    void remove();

    QString name() const;
    void setName(const QString& name);
    QString data() const;
    void setData(const QString& data);

    void propSet(const QString& name, const QString& value);
    // A missing property is added with an empty value.
    QString propGet(const QString& name);
    const QHash<QString, QString>& props() const;

    bool isValid() const { return d != nullptr; }
    bool isRoot() const;
    bool isOrphan() const;
    bool hasChildren() const;
    bool hasData() const;
    bool hasProps() const;

    // Tab-indented text; with indent 0 it starts with the XML declaration. Null for a null handle.
    QString toString(int indent = 0) const;
    bool toFile(const QString& path) const;
    // Logs toString(0) at information level.
    void dump() const;

    DaxXMLNodeData* node() const { return d; }

private:
    DaxXMLNodeData* d = nullptr;
};
