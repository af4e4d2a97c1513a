// Event-driven reader for a small XML subset: elements, properties, text and the five named entities.
#pragma once

#include <QByteArray>
#include <QString>

// No DTDs, CDATA sections, numeric character references or namespaces. Comments and processing
// instructions are skipped; quote characters are tracked in text data as well as inside tags.
// Text is taken as UTF-8.
class DaxXMLParser
{
public:
    DaxXMLParser() = default;
    virtual ~DaxXMLParser();

    // True when the whole text was scanned without a stopping error and no tag was left unfinished.
    // Elements left open are not detected here.
    bool parse(const QString& text);
    bool parse(const QByteArray& text);

    // Replaces the five special characters with their entities.
    static QString escape(const QString& text);
    // Replaces the five named entities; false with a reason on an unknown or unterminated one.
    static bool unescape(const QByteArray& text, QByteArray& out, QString* error = nullptr);

protected:
    // Each returns false to stop the scan without an error report.
    virtual bool parseData(const QByteArray& text);
    virtual bool parseNodeOpen(const QByteArray& name);
    virtual bool parseNodeClose(const QByteArray& name);
    virtual bool parseProperty(const QByteArray& name, const QByteArray& value);
    // Logs the error with the whole text; aborts when DaxXML_ABORTONPARSE is set.
    virtual void parseError(int position, const QString& message);

    // The text being parsed, kept after parse for error reports.
    QByteArray data;

private:
    bool scan();
    bool tagStep(qsizetype start, qsizetype end);
    // The position after the properties, or -1 on failure.
    qsizetype propertiesStep(qsizetype start, qsizetype end);
    qsizetype propertyStep(qsizetype start, qsizetype end);
    bool dataStep(qsizetype start, qsizetype end);
    void error(qsizetype position, const char* message);
};
