// Builds a DaxXML tree from text with the event parser.
#pragma once

#include "daxxml.h"
#include "daxxmlparser.h"

class DaxXMLTreeParser : public DaxXMLParser
{
public:
    DaxXMLTreeParser() = default;

    // An empty document when the text does not parse or leaves elements open.
    DaxXML parseString(const QString& text);

protected:
    // Namespace prefixes are stripped from names.
    bool parseNodeOpen(const QByteArray& name) override;
    bool parseNodeClose(const QByteArray& name) override;
    bool parseProperty(const QByteArray& name, const QByteArray& value) override;
    bool parseData(const QByteArray& text) override;

private:
    int depth = 0;
    DaxXMLNode current;
};
