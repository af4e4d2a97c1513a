// Feeds arbitrary bytes to the XML event parser and the tree builder, then writes the tree back.
#include "daxlog.h"
#include "daxxml.h"
#include "daxxmlparser.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

// Traps when the scanner hands on something it promises never to.
class CheckingParser : public DaxXMLParser
{
protected:
    bool parseNodeOpen(const QByteArray& name) override { return check(!name.isEmpty()); }
    bool parseNodeClose(const QByteArray& name) override { return check(!name.isEmpty()); }
    bool parseProperty(const QByteArray& name, const QByteArray&) override { return check(!name.isEmpty()); }
    bool parseData(const QByteArray& text) override { return check(!text.isEmpty()); }
    void parseError(int, const QString&) override { }

private:
    static bool check(bool ok)
    {
        if (!ok)
            __builtin_trap();
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every rejected input logs; keep millions of records out of the system log.
    daxLogSetLevel(-1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(bytes), qsizetype(size));
    CheckingParser events;
    events.parse(text);

    DaxXML document = DaxXML::stringToXML(QString::fromUtf8(text));
    const QString written = document.root().toString(0);
    const DaxXML copy = document;
    DaxXML::stringToXML(written);
    document.root().firstChild().remove();
    document.clear();
    return copy.root().toString(0) == written ? 0 : (__builtin_trap(), 0);
}
