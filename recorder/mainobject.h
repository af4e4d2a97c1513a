// The recorder's controller: builds and wires the recorder's objects, turns configuration changes into
// transport actions, answers the transport's questions (stream descriptors, record inhibit) and publishes
// what the transport does.
#pragma once

#include "vtrmode.h"
#include "vtrstate.h"

#include "daxalarm.h"
#include "daxerror.h"
#include "daxid.h"
#include "daxstreaminfo.h"
#include "daxtimecode.h"
#include "daxtimestamp.h"
#include "daxvbiinfo.h"
#include "daxvideodevicesetup.h"
#include "daxvideostate.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <list>
#include <memory>
#include <string>

class AlarmHandler;
class ConfigInterface;
class ConfigUpdater;
class DaxPlayList;
class DebugCommands;
class DebugServer;
class KeyboardTransport;
class MediaManager;
class MovieRecoverer;
class MoxConsoleTarget;
class VtrObject;
struct MainObjectClips;
struct MainObjectLutLoad;
class DaxImageLut;
class QThread;

namespace zel::media {
class Clip;
class ClipFinder;
} // namespace zel::media

class MainObject : public QObject
{
    Q_OBJECT

public:
    // What differs between the appliance and a test run; the defaults are the appliance's.
    struct Options
    {
        bool debug = false; // keyboard console and TCP console
        quint16 debugPort = 6502;
        std::string clipCachePrefix = "NewCache";
        const char* currentTimecodeName = "/mox_currentTimecode";
        const char* inputTimecodeName = "/mox_inputTimecode";
        // The command line parseCommandLine reads; QCoreApplication::arguments() when empty.
        QStringList arguments;
    };

    // Builds, wires and starts the recorder (configuration link, clip finder, media manager, transport,
    // consoles in debug mode), replays the configuration and applies the command line. In debug mode it
    // creates the KeyboardTransport and the DebugServer (started on options.debugPort) itself.
    explicit MainObject(bool debug, QObject* parent = nullptr);
    explicit MainObject(const Options& options, QObject* parent = nullptr);
    ~MainObject() override;

    // Replays the initial parameters and loads the clip lists.
    void loadInitialState();
    void parseCommandLine();

    // Re-reads the LUT parameters; the LUT file is read and parsed on a thread of its own and the table
    // installed on the transport when that thread has finished.
    void loadLuts();
    // A LUT file is being read or parsed.
    bool lutLoadPending() const { return _lutThread != nullptr; }
    // Raises or clears the audio channel mismatch alarm from the stored audio settings.
    void validateAudioChannels();

    // Clip lists, playlists and navigation. scanMedia rebuilds the shared clip cache from the active media
    // directory (clips of earlier runs and other units, which the lists are read from).
    void scanMedia();
    void updateAllClips();
    void updatePlayList();
    void setInitialClip();
    // After a reload, a current clip no longer on the medium (deleted) gives way to the clip that followed
    // it in `before`, the list read before the reload, or to "N/A" when no clip is left.
    void replaceVanishedCurrentClip(const std::list<zel::media::Clip>& before);
    // After a change of medium, the current clip is one of the new medium's: kept when the new medium
    // has a clip of that name, else none, so that setInitialClip offers its newest (or none when empty).
    void takeClipOfNewMedium();
    // The take under way when its medium went is never listed, whenever its stream closes.
    void forgetTakeOfGoneMedium();
    QString currentClip() const;
    void setCurrentClip(const QString& name);
    DaxPlayList playListInUse() const;
    int findCurrentClipIndex() const;
    int addLastRecordedClip(const QString& name);
    void gotoClipByName(const QString& name);
    void gotoClipByIndex(int index);
    void gotoClipByRelativeIndex(int delta);

    // The objects the controller owns, for the consoles and the daemon; null before they exist (and the
    // transport and alarm handler after shutdown).
    VtrObject* vtr() const { return _vtr; }
    ConfigInterface* config() const { return _config; }
    ConfigUpdater* configUpdater() const { return _configUpdater; }
    MediaManager* mediaManager() const { return _mediaManager; }
    AlarmHandler* alarmHandler() const { return _alarmHandler; }
    zel::media::ClipFinder* clipFinder() const { return _clipFinder; }
    KeyboardTransport* keyboardTransport() const { return _kbtrans; }
    DebugServer* debugServer() const { return _debugServer; }

    int playMedia() const { return _playMedia; }
    int initialFrame() const { return _initialFrame; }
    QString reelName() const { return _reelName; }
    bool printParams() const { return _printParams; }
    bool insertMeta() const { return _insertMeta; }
    DaxTimecode currentTimecode() const { return _currentTimecode; }

signals:
    void alarmTriggered(const DaxAlarm& alarm);

private slots:
    void shutdown();
    void vbi(const DaxVbiInfo& info);
    void transportRefreshed();
    void toggleMeta();
    void cameraRecord();
    void configParamChanged(quint32 id, const QVariant& value, const DaxTimeStamp& ts);
    void vtrStateChanged(const VtrState& oldState, const VtrState& newState);
    void vtrModeChanged(const VtrMode& oldMode, const VtrMode& newMode);
    void vtrRecordingPicturesStarted();
    void vtrInputFormatChanged(int inputNumber, const DaxVideoState& state);
    void vtrStreamIsOpen(const DaxError& err, const DaxStreamInfo& info);
    void vtrStreamIsClosed();
    void vtrRaiseVFRAlarm(bool state);
    void generateRecordStreamDesc(QVariant& streamDesc);
    void generatePlaybackStreamDesc(QVariant& streamDesc, int& fnum);
    void firmwareLoading(const QString& id, bool done);
    void shouldInhibitRecord(DaxId& reason);
    void vtrVideoDeviceSetupChanged(const DaxVideoDeviceSetup& val);
    void startRollover();
    void checkForRolloverComplete();
    void finishRollover(bool success, const QString& activePath, const QString& rolloverPath);
    void stopRecordNow();
    void mediumLost();
    void recordFailedToStart(DaxId& reason);
    void rolloverCompletedByMediaDaemon();
    // A movie the media scan found without index was given one off this thread: it is listed now.
    void movieRecovered(const QString& path);
    // The TCP console's commands ("status", "play", ... "quit"), run by DebugCommands; the reply goes
    // back to the connection fd.
    void debugServerLineReceived(int fd, const QString& line);

private:
    void construct();
    void connectVtr();
    void createKeyboardConsole();
    void startDebugServer();
    void stopDebugServer();
    void dispatchTransportCommand(int command, const VtrState& state);
    void updateTransporterState(const VtrState& state);
    void publishTimecodeIn(const DaxTimecode& input);
    void emitAlarm(int id, DaxAlarm::AlarmLevel level, const QString& msg, int line);
    void generateNormalRecordStreamDesc(QVariant& desc);
    void generateRolloverRecordStreamDesc(QVariant& desc);
    int findInitialFrame();
    void finishLutLoad(const MainObjectLutLoad& load, unsigned enable);
    void installLuts(unsigned enable, const QString& path, const DaxImageLut& lut);
    void waitForLutLoad();
    // The shutdown's wait for the transport, and its end on a second exit request.
    void waitForTransportShutdown();
    void endShutdownNow();

    Options _options;
    DebugServer* _debugServer = nullptr;
    std::unique_ptr<MoxConsoleTarget> _consoleTarget;
    DebugCommands* _debugCommands = nullptr;
    KeyboardTransport* _kbtrans = nullptr;
    ConfigInterface* _config = nullptr;
    ConfigUpdater* _configUpdater = nullptr;
    AlarmHandler* _alarmHandler = nullptr;
    VtrObject* _vtr = nullptr;
    zel::media::ClipFinder* _clipFinder = nullptr;
    MovieRecoverer* _recoverer = nullptr;
    MediaManager* _mediaManager = nullptr;
    bool _printParams = false;
    bool _insertMeta = false;
    bool _cameraRecording = false;
    bool _shutdownDone = false;
    bool _shutdownCut = false;
    int _playMedia = 0;
    bool _mediaLoading = false; // the last MediaLoading: the media daemon is changing the slot
    int _initialFrame = -1;
    std::unique_ptr<MainObjectClips> _clips;
    DaxTimecode _currentTimecode;
    unsigned _timecodeIn = ~0u; // last eParamID_TimecodeIn written; none yet
    bool _rolloverClip1Closed = false;
    bool _rolloverClip2Opened = false;
    QString _rolloverClipName;
    QString _reelName;
    QThread* _lutThread = nullptr;
    bool _lutReloadWanted = false;
};

// Text of a record-inhibit reason ("No Input" ... "Media Read Only", else "Record Inhibited").
const char* getRecordInhibitedName(const DaxId& reason);
// The path held by a serialised data-file message when that file exists; empty otherwise.
QString getLUTPath(const QByteArray& data);
