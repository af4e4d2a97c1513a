// Keyboard console of debug mode: single keys of the terminal drive the transport, and one status
// line, rewritten in place, shows the timecode, the transport state and a status text.
#include "keyboardtransport.h"

#include "daxlog.h"

#include <QTimerEvent>

#include <sys/select.h>

KeyboardTransport::KeyboardTransport(QObject* parent, int inputFd, FILE* output)
    : QObject(parent)
    , _inputFd(inputFd)
    , _output(output)
{
    _timer = startTimer(PollPeriodMs);

    // Input that is not a terminal (a pipe, /dev/null) is read as it is and left alone.
    if (tcgetattr(_inputFd, &_savedTerminal) == 0) {
        _terminalSaved = true;
        termios raw = _savedTerminal;
        raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        tcsetattr(_inputFd, TCSANOW, &raw);
    }

    static const char* const help[] = {
        "Space  Toggle Play/Still\n",
        "R      Rewind\n",
        "F      Fast Forward\n",
        "S      Stop\n",
        "N      Step to next frame\n",
        "P      Step to previous frame\n",
        "O      Standby Off (E-E mode)\n",
        "C      Record\n",
        "V      Toggle Camera Record\n",
        "M      Toggle Debug Metadata\n",
        "+/-    Varispeed\n",
    };
    for (const char* line : help)
        daxLogOutput(DaxLogInfo, "keyboardtransport", __LINE__, "%s", line);
}

KeyboardTransport::~KeyboardTransport()
{
    if (_terminalSaved)
        tcsetattr(_inputFd, TCSANOW, &_savedTerminal);
    std::fputs("\n", _output);
    std::fflush(_output);
}

void KeyboardTransport::handleKey(int key)
{
    switch (key) {
    case ' ':
        if (_state.speedFlags().isStill())
            emit play(1.0);
        else
            emit still();
        break;
    case '+':
        emit play(_state.speed() + 0.1);
        break;
    case '-':
        emit play(_state.speed() - 0.1);
        break;
    case 'C':
    case 'c':
        emit record();
        break;
    case 'F':
    case 'f':
        emit fastfwd();
        break;
    case 'M':
    case 'm':
        emit toggleMeta();
        break;
    case 'N':
    case 'n':
        emit step(1);
        break;
    case 'O':
    case 'o':
    // The help offers "S  Stop"; stop is standby off, as the TCP console's "stop".
    case 'S':
    case 's':
        emit standbyOff();
        break;
    case 'P':
    case 'p':
        emit step(-1);
        break;
    case 'Q':
    case 'q':
        emit quit();
        break;
    case 'R':
    case 'r':
        emit rewind();
        break;
    case 'V':
    case 'v':
        emit cameraRecord();
        break;
    default:
        break;
    }
}

void KeyboardTransport::readKeys()
{
    if (_inputFd < 0)
        return;
    for (int keys = 0; keys < MaxKeysPerPass; ++keys) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(_inputFd, &readable);
        timeval noWait {0, 0};
        if (select(_inputFd + 1, &readable, nullptr, nullptr, &noWait) <= 0)
            return;
        unsigned char key = 0;
        // End of input is readable for ever: it ends this pass, not the console.
        if (::read(_inputFd, &key, 1) != 1)
            return;
        handleKey(key);
    }
}

void KeyboardTransport::redraw()
{
    const QString line
        = QStringLiteral("[%1] %2 %3").arg(_currentTimecode.toString(), _state.toString(), _status);
    if (_redrawCount % ReprintEvery == 0 || line != _lastLine) {
        std::fprintf(_output, "%s                    \r", line.toLocal8Bit().constData());
        std::fflush(_output);
        _lastLine = line;
    }
    ++_redrawCount;
}

void KeyboardTransport::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != _timer)
        return;
    readKeys();
    redraw();
    emit refreshed();
}

void KeyboardTransport::setVtrState(const VtrState& state)
{
    _state = state;
}

void KeyboardTransport::setStatus(const QString& val)
{
    _status = val;
}

void KeyboardTransport::setCurrentTimecode(const DaxTimecode& val)
{
    _currentTimecode = val;
}
