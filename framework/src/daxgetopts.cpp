// Option parsing over a list of words.
#include "daxgetopts.h"

#include <cstring>

// Parses a list of words, one option per getopt() call, taking words from the front. Words without
// a leading dash are set aside as non-options. Success leaves the letter in _opt and its argument
// in _optarg; false means either the end of the list or a failure, and _error tells them apart.
DaxGetOpts::DaxGetOpts(const QStringList& words)
{
    set(words);
}

void DaxGetOpts::set(const QStringList& words)
{
    _args = words;
    _optarg.clear();
    _errorString.clear();
    _nonOptions.clear();
    _error = false;
    _opt = 0;
}

bool DaxGetOpts::getopt(const char* optionString)
{
    if (!optionString)
        return false;
    while (!_args.isEmpty()) {
        const QString word = _args.takeFirst();
        if (!word.startsWith(QLatin1Char('-'))) {
            _nonOptions.append(word);
            continue;
        }
        if (word.size() == 1) {
            _error = true;
            _errorString = QStringLiteral("Missing option");
            return false;
        }
        // A character outside Latin-1 becomes 0, which strchr would match at the string's
        // terminator, so 0 is ruled out before the search.
        _opt = static_cast<unsigned char>(word.at(1).toLatin1());
        // ':' marks an argument in the option string; it is never an option itself.
        const char* at = _opt && _opt != ':' ? std::strchr(optionString, _opt) : nullptr;
        if (!at) {
            _error = true;
            _errorString = QStringLiteral("%1: invalid option").arg(word);
            return false;
        }
        if (at[1] != ':') {
            _optarg.clear();
            return true;
        }
        // With "o:", both -ofile and -o file give file. The following word is taken even if it
        // starts with a dash.
        if (word.size() > 2) {
            _optarg = word.mid(2);
        } else if (!_args.isEmpty()) {
            _optarg = _args.takeFirst();
        } else {
            _error = true;
            _errorString = QStringLiteral("%1: missing argument").arg(word);
            return false;
        }
        return true;
    }
    return false;
}
