// Keyboard console of debug mode: single keys of the terminal drive the transport, and one status
// line, rewritten in place, shows the timecode, the transport state and a status text.
#pragma once

#include "vtrstate.h"

#include "daxtimecode.h"

#include <QObject>
#include <QString>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

class KeyboardTransport : public QObject
{
    Q_OBJECT
public:
    static constexpr int PollPeriodMs = 100;
    // Keys read in one pass at most: a stream of input (a pipe that never empties) cannot hold the
    // event loop, and a typist never comes near it.
    static constexpr int MaxKeysPerPass = 64;
    // An unchanged status line is printed again on every this many redraws.
    static constexpr int ReprintEvery = 20;

    // Switches the input terminal to raw input until destruction; input and output are the
    // process's standard ones unless a test hands in others.
    explicit KeyboardTransport(QObject* parent = nullptr, int inputFd = STDIN_FILENO, FILE* output = stdout);
    ~KeyboardTransport() override;

    void handleKey(int key);
    void redraw();

signals:
    void refreshed();
    void quit();
    void play(double speed);
    void still();
    void fastfwd();
    void rewind();
    void step(int ct);
    void record();
    void toggleMeta();
    void cameraRecord();
    void standbyOff();

public slots:
    void setVtrState(const VtrState& state);
    void setStatus(const QString& val);
    void setCurrentTimecode(const DaxTimecode& val);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void readKeys();

    int _inputFd;
    FILE* _output;
    VtrState _state;
    DaxTimecode _currentTimecode;
    termios _savedTerminal {};
    bool _terminalSaved = false;
    QString _lastLine;
    int _redrawCount = 0;
    QString _status;
    int _timer = -1;
};
