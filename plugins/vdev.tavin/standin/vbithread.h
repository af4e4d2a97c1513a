// Per-frame heartbeat of the board: one vbi report per output frame interrupt.
// Stand-in until the real thread is in the tree: it keeps the source and the run flag.
#pragma once

#include "daxid.h"
#include "daxvbiinfo.h"

#include <QObject>

#include <atomic>

class VbiThread : public QObject
{
    Q_OBJECT

public:
    explicit VbiThread(int deviceIndex);
    ~VbiThread() override;

    void enable();
    void disable();
    void setTimecodeSource(const DaxId& source) { _timecodeSource = source; }
    DaxId timecodeSource() const { return _timecodeSource; }
    bool isEnabled() const { return _running; }

signals:
    void vbi(const DaxVbiInfo& info);

private:
    int _deviceIndex;
    DaxId _timecodeSource;
    std::atomic<bool> _running {false};
};
