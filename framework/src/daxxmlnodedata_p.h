// One node of a DaxXML tree, owned by the tree it is linked into.
#pragma once

#include <QHash>
#include <QString>

class DaxXMLNodeData
{
public:
    DaxXMLNodeData() = default;
    explicit DaxXMLNodeData(const QString& nodeName)
        : name(nodeName)
    {
    }
    DaxXMLNodeData(const DaxXMLNodeData&) = delete;
    DaxXMLNodeData& operator=(const DaxXMLNodeData&) = delete;
    // Children are not deleted here: remove() and removeChildren() free whole subtrees.
    ~DaxXMLNodeData() = default;

    // A deep copy with no parent and no siblings. Deep trees do not recurse.
    DaxXMLNodeData* copy() const;

    DaxXMLNodeData* findChild(int i) const;
    DaxXMLNodeData* findChild(const QString& childName, int n) const;

    DaxXMLNodeData* addChild(const QString& childName, int index);
    DaxXMLNodeData* addChild(const DaxXMLNodeData* node, int index);

    // Unlinks this node from its parent and siblings and frees it with its subtree.
    void remove();
    void removeChildren();

    int count = 0;
    DaxXMLNodeData* parent = nullptr;
    DaxXMLNodeData* next = nullptr;
    DaxXMLNodeData* prev = nullptr;
    DaxXMLNodeData* firstChild = nullptr;
    DaxXMLNodeData* lastChild = nullptr;
    QString name;
    QString data;
    QHash<QString, QString> props;

private:
    void insert(DaxXMLNodeData* child, int index);
};
