// XML reading and writing: a configuration-sized document through the tree, and the bare event scan.
#include "daxxml.h"
#include "daxxmlparser.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

// About 64 KiB: a list of entries with properties, escaped text and a little nesting.
QString sampleDocument()
{
    QString text = QStringLiteral("<?xml version=\"1.0\"?>\n<playlist name=\"bench\">\n");
    for (int i = 0; i < 400; ++i) {
        text += QStringLiteral("  <entry index=\"%1\" path=\"/media/A/clip_%1.mov\" in=\"00:00:00:00\">\n"
                               "    <note kind='x'>take %1 &amp; notes &lt;ok&gt;</note>\n  </entry>\n")
                    .arg(i);
    }
    return text + QStringLiteral("</playlist>\n");
}

void BM_EventScan(benchmark::State& state)
{
    const QByteArray text = sampleDocument().toUtf8();
    DaxXMLParser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.parse(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_EventScan);

void BM_StringToTree(benchmark::State& state)
{
    const QString text = sampleDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(DaxXML::stringToXML(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_StringToTree);

void BM_TreeToString(benchmark::State& state)
{
    const DaxXML document = DaxXML::stringToXML(sampleDocument());
    for (auto _ : state)
        benchmark::DoNotOptimize(document.root().toString(0));
}
BENCHMARK(BM_TreeToString);

} // namespace
