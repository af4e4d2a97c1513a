// An in-memory XML document: owns a tree of nodes reached through DaxXMLNode handles.
#pragma once

#include "daxxmlnode.h"

#include <QString>

class DaxXMLNodeData;

class DaxXML
{
public:
    // A root with an empty name.
    DaxXML();
    explicit DaxXML(const QString& name);
    // Copies are deep.
    DaxXML(const DaxXML& other);
    DaxXML(DaxXML&& other) noexcept;
    // A deep copy of the node's subtree, or an empty root for a null handle.
    DaxXML(const DaxXMLNode& node);
    ~DaxXML();

    DaxXML& operator=(const DaxXML& other);
    DaxXML& operator=(DaxXML&& other) noexcept;
    DaxXML& operator=(const DaxXMLNode& node);

    DaxXMLNode root() const { return DaxXMLNode(_root); }
    operator DaxXMLNode() const { return root(); }

    void clear();
    // The root has a name.
    bool isValid() const;

    // An empty document when the file cannot be read or does not parse.
    static DaxXML fileToXML(const QString& path);
    static DaxXML stringToXML(const QString& text);

private:
    DaxXMLNodeData* _root;
};
