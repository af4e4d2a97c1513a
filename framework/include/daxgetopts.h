// getopt over a list of words: single-letter options, ':' after a letter marks an argument.
#pragma once

#include <QString>
#include <QStringList>

class DaxGetOpts
{
public:
    explicit DaxGetOpts(const QStringList& words = QStringList());

    void set(const QStringList& words);
    // The next option; false at the end of the words (error clear) or on an error (hasError).
    bool getopt(const char* optionString);

    int opt() const { return _opt; }
    QString optarg() const { return _optarg; }
    bool hasError() const { return _error; }
    QString errorString() const { return _errorString; }
    // The words that were not options, in the order met.
    QStringList nonOptions() const { return _nonOptions; }

private:
    bool _error = false;
    int _opt = 0;
    QString _errorString;
    QString _optarg;
    QStringList _args;
    QStringList _nonOptions;
};
