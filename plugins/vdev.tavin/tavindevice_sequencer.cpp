// The sequencers: the tracks of each route, their advances from the path delays, queue sizes and start.
#include "tavindevice.h"

#include "grv4check.h"

#include "daxlog.h"

#include <algorithm>

// Turns the finished route into sequencers that step the device's tracks frame by frame. The main
// sequencer, seq, holds the conversion, codec, frame buffer, timecode and audio tracks and is
// clocked by the video output. Playback adds seqInput, clocked by SDI input 1, for ancillary data,
// and 4K HDMI adds a free-running seqHDMI. The use flags, buffer counts and path delays must be
// set before this runs, because they decide which tracks exist and how far ahead each one works.
// For each sequencer the order is initialize, add tracks, set clock and queue, prepare, start.
static const char* const kTavindeviceSequencerSource = "tavindevice_sequencer";

namespace {

// Logs the status and returns false, so a failing step can report and leave in one statement.
// Callers pass their own __LINE__ so that the log points at the failing call, and the format must
// take exactly one integer.
bool fatal(int line, const char* format, int status)
{
    daxLogOutput(DaxLogError, kTavindeviceSequencerSource, line, format, status);
    return false;
}

} // namespace

// Status values below 1 count as failure. The first failed Initialize, AddTrack or Prepare ends
// the set-up with false, while tracks made up to then stay in their members.
bool TavinDevice::initSequencer()
{
    const bool capture = setup.isInCapture();
    // True when a codec or frame buffer takes the pictures. A capture route without either, such
    // as raw pass-through, gets no timecode or ancillary track, and its audio capture track has
    // transfer mode off.
    const bool captureVideo = useProRes || useFrameBuffer;
    // The longest of these three paths sets the common time base, and a track's advance is this
    // total less the delay at the point where it works. With output 3, monitor 5 and frame 2 the
    // total is 5, so the encoder track gets 5 - 2 = 3 and audio play 5 - 3 = 2. The arithmetic is
    // unsigned: a negative delay, or a convert or codec delay above the total, would wrap to a
    // huge advance.
    unsigned totalDelay = 0;
    for (int delay : {videoSrcToOutDelay, videoSrcToMonDelay, videoSrcToFrameDelay})
        totalDelay = std::max(totalDelay, unsigned(delay));
    bool syncStart = false;
    int status = 0;

    seq = new GRV4Sequencer("Sequencer");
    if ((status = seq->Initialize(dev)) < 1)
        return fatal(__LINE__, "Failed to initialize the sequencer: Error %d\n", status);
    // Playback needs a second sequencer because its ancillary extractor follows the SDI input,
    // whose frames are timed apart from the video output that clocks seq.
    if (!capture) {
        seqInput = new GRV4Sequencer("Sequencer");
        if ((status = seqInput->Initialize(dev)) < 1)
            return fatal(__LINE__, "Failed to initialize the sequencer: Error %d\n", status);
    }

    if (useRawConvert) {
        cvtCapturetrk[0] = new GRV4VideoTrack;
        if ((status = cvtCapturetrk[0]->Initialize(dev)) < 1)
            return fatal(__LINE__, "Failed to initialize raw video capture track: Error %d\n", status);
        // The first track carries buffers 0 and 1. Buffers 2 and 3 belong to a second track, which
        // exists only when convertCount is 2.
        for (int i = 0; i < 2; ++i)
            GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[0]->AddWidget(fbcapture[i]));
        GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[0]->SetCaptureMode(true));
        GRV4_CHECK(kTavindeviceSequencerSource,
            cvtCapturetrk[0]->SetTrackAdvance(totalDelay - videoSrcToConvertDelay));
        GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[0]->SetTransferMode(captureVideo));
        if ((status = seq->AddTrack(cvtCapturetrk[0])) < 1)
            return fatal(__LINE__, "Failed to add raw video capture track: Error %d\n", status);
        if (convertCount == 2) {
            cvtCapturetrk[1] = new GRV4VideoTrack;
            if ((status = cvtCapturetrk[1]->Initialize(dev)) < 1)
                return fatal(__LINE__, "Failed to initialize raw video capture track: Error %d\n", status);
            for (int i = 2; i < 4; ++i)
                GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[1]->AddWidget(fbcapture[i]));
            GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[1]->SetCaptureMode(true));
            // Replaces the advance given to the first track above, so that the pair sits one step
            // apart. With a total of 6 and a convert delay of 2, a single track gets 4, while a
            // pair gets 5 and 6. This has to happen before Prepare.
            GRV4_CHECK(kTavindeviceSequencerSource,
                cvtCapturetrk[0]->SetTrackAdvance(totalDelay - videoSrcToConvertDelay + 1));
            GRV4_CHECK(kTavindeviceSequencerSource,
                cvtCapturetrk[1]->SetTrackAdvance(totalDelay - videoSrcToConvertDelay + 2));
            GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[1]->SetTransferMode(false));
            if ((status = seq->AddTrack(cvtCapturetrk[1])) < 1)
                return fatal(__LINE__, "Failed to add raw video capture track: Error %d\n", status);
            // Staggered tracks depend on where in the frame cycle the sequencer starts, so the
            // start below first waits for the input and output interrupts.
            syncStart = true;
        }
        cvtPlaytrk = new GRV4VideoTrack;
        if ((status = cvtPlaytrk->Initialize(dev)) < 1)
            return fatal(__LINE__, "Failed to initialize raw video play track: Error %d\n", status);
        for (int i = 0; i < 4; ++i)
            GRV4_CHECK(kTavindeviceSequencerSource, cvtPlaytrk->AddWidget(fbplay[i]));
        GRV4_CHECK(kTavindeviceSequencerSource, cvtPlaytrk->SetCaptureMode(false));
        // The play side trails capture by the time the conversion takes. With a total of 6, a
        // convert delay of 2 and a conversion time of 1, it gets 6 - 2 - 1 = 3. The two delays
        // together must not exceed the total.
        GRV4_CHECK(kTavindeviceSequencerSource,
            cvtPlaytrk->SetTrackAdvance(totalDelay - videoSrcToConvertDelay - videoConvertDelay));
        GRV4_CHECK(kTavindeviceSequencerSource, cvtPlaytrk->SetTransferMode(false));
        if ((status = seq->AddTrack(cvtPlaytrk)) < 1)
            return fatal(__LINE__, "Failed to add raw video play track: Error %d\n", status);
    }
    if (useRGBConvert) {
        // RGB conversion uses two capture tracks with one buffer apiece, staggered like the raw
        // pair: n = 0 adds 1 and n = 1 adds 2.
        for (int n = 0; n < 2; ++n) {
            cvtCapturetrk[n] = new GRV4VideoTrack;
            if ((status = cvtCapturetrk[n]->Initialize(dev)) < 1)
                return fatal(__LINE__, "Failed to initialize rgb video capture track: Error %d\n", status);
            GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[n]->AddWidget(fbcapture[n]));
            GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[n]->SetCaptureMode(true));
            GRV4_CHECK(kTavindeviceSequencerSource,
                cvtCapturetrk[n]->SetTrackAdvance(totalDelay - videoSrcToConvertDelay + 1 + n));
            GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[n]->SetTransferMode(false));
            if ((status = seq->AddTrack(cvtCapturetrk[n])) < 1)
                return fatal(__LINE__, "Failed to add rgb video capture track: Error %d\n", status);
        }
        cvtPlaytrk = new GRV4VideoTrack;
        if ((status = cvtPlaytrk->Initialize(dev)) < 1)
            return fatal(__LINE__, "Failed to initialize rgb video play track: Error %d\n", status);
        // A single play buffer serves both capture tracks here, where raw conversion plays from
        // four.
        GRV4_CHECK(kTavindeviceSequencerSource, cvtPlaytrk->AddWidget(fbplay[0]));
        GRV4_CHECK(kTavindeviceSequencerSource, cvtPlaytrk->SetCaptureMode(false));
        GRV4_CHECK(kTavindeviceSequencerSource,
            cvtPlaytrk->SetTrackAdvance(totalDelay - videoSrcToConvertDelay - videoConvertDelay));
        GRV4_CHECK(kTavindeviceSequencerSource, cvtPlaytrk->SetTransferMode(false));
        if ((status = seq->AddTrack(cvtPlaytrk)) < 1)
            return fatal(__LINE__, "Failed to add rgb video play track: Error %d\n", status);
        syncStart = true;
    }
    if (usePsfConvert) {
        // Capped at 4 because the buffers are numbered 0 to 3. The same count drives capture and
        // play, so a captured buffer has a play buffer of the same index.
        const int count = std::min(convertCount, 4);
        cvtCapturetrk[0] = new GRV4VideoTrack;
        if ((status = cvtCapturetrk[0]->Initialize(dev)) < 1)
            return fatal(__LINE__, "Failed to initialize psf video capture track: Error %d\n", status);
        for (int i = 0; i < count; ++i)
            GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[0]->AddWidget(fbcapture[i]));
        GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[0]->SetCaptureMode(true));
        // All the buffers share one track and one advance, so the parts of a picture are captured
        // in step and no synchronised start is asked for.
        GRV4_CHECK(kTavindeviceSequencerSource,
            cvtCapturetrk[0]->SetTrackAdvance(totalDelay - videoSrcToConvertDelay));
        GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[0]->SetTransferMode(false));
        if ((status = seq->AddTrack(cvtCapturetrk[0])) < 1)
            return fatal(__LINE__, "Failed to add psf video capture track: Error %d\n", status);
        cvtPlaytrk = new GRV4VideoTrack;
        if ((status = cvtPlaytrk->Initialize(dev)) < 1)
            return fatal(__LINE__, "Failed to initialize psf video capture track: Error %d\n", status);
        for (int i = 0; i < count; ++i)
            GRV4_CHECK(kTavindeviceSequencerSource, cvtPlaytrk->AddWidget(fbplay[i]));
        GRV4_CHECK(kTavindeviceSequencerSource, cvtPlaytrk->SetCaptureMode(false));
        GRV4_CHECK(kTavindeviceSequencerSource,
            cvtPlaytrk->SetTrackAdvance(totalDelay - videoSrcToConvertDelay - videoConvertDelay));
        GRV4_CHECK(kTavindeviceSequencerSource, cvtPlaytrk->SetTransferMode(false));
        if ((status = seq->AddTrack(cvtPlaytrk)) < 1)
            return fatal(__LINE__, "Failed to add psf video capture track: Error %d\n", status);
    }

    if (useProRes && capture) {
        proresEncodertrk = new GRV4ProResEncoderTrack;
        if ((status = proresEncodertrk->Initialize(dev)) < 1)
            return fatal(__LINE__, "Failed to initialize prores encoder track: Error %d\n", status);
        // The encoder takes its frames videoSrcToFrameDelay after the source, so it is scheduled
        // that much later than a track working at the source itself.
        GRV4_CHECK(kTavindeviceSequencerSource,
            proresEncodertrk->SetTrackAdvance(totalDelay - videoSrcToFrameDelay));
        GRV4_CHECK(kTavindeviceSequencerSource, proresEncodertrk->AddWidget(proresEncoder));
        GRV4_CHECK(kTavindeviceSequencerSource, proresEncodertrk->SetCaptureMode(setup.isInCapture()));
        if ((status = seq->AddTrack(proresEncodertrk)) < 1)
            return fatal(__LINE__, "Failed to add prores encoder track: Error %d\n", status);
    } else if (useProRes) {
        proresDecodertrk = new GRV4ProResDecoderTrack;
        if ((status = proresDecodertrk->Initialize(dev)) < 1)
            return fatal(__LINE__, "Failed to initialize prores decoder track: Error %d\n", status);
        // In playback the decoder is the source of the path, so it gets the full advance with
        // nothing taken off.
        GRV4_CHECK(kTavindeviceSequencerSource, proresDecodertrk->SetTrackAdvance(totalDelay));
        GRV4_CHECK(kTavindeviceSequencerSource, proresDecodertrk->AddWidget(proresDecoder));
        GRV4_CHECK(kTavindeviceSequencerSource, proresDecodertrk->SetCaptureMode(setup.isInCapture()));
        if ((status = seq->AddTrack(proresDecodertrk)) < 1)
            return fatal(__LINE__, "Failed to add prores decoder track: Error %d\n", status);
    }

    if (useFrameBuffer) {
        const int count = capture ? fbCaptureCount : fbPlayCount;
        // The loop below indexes buffers and tracks by this count, so a value above four is
        // refused before anything is indexed.
        if (count > 4) {
            daxLogOutput(DaxLogError, kTavindeviceSequencerSource, __LINE__,
                "Active Frame Buffer Count(%d) > devices(%d)\n", count, 4);
            return false;
        }
        // Unlike the converters, each buffer here has a track of its own. They all get the same
        // advance, which keeps the parts of one picture together.
        for (int i = 0; i < count; ++i) {
            if (capture) {
                vidCapturetrk[i] = new GRV4VideoTrack;
                if ((status = vidCapturetrk[i]->Initialize(dev)) < 1)
                    return fatal(__LINE__, "Failed to initialize video capture track: Error %d\n", status);
                GRV4_CHECK(kTavindeviceSequencerSource, vidCapturetrk[i]->AddWidget(fbcapture[i]));
                GRV4_CHECK(kTavindeviceSequencerSource,
                    vidCapturetrk[i]->SetTrackAdvance(totalDelay - videoSrcToCodecDelay));
                GRV4_CHECK(kTavindeviceSequencerSource, vidCapturetrk[i]->SetCaptureMode(true));
                if ((status = seq->AddTrack(vidCapturetrk[i])) < 1)
                    return fatal(__LINE__, "Failed to add to video capture track: Error %d\n", status);
            } else {
                vidPlaytrk[i] = new GRV4VideoTrack;
                if ((status = vidPlaytrk[i]->Initialize(dev)) < 1)
                    return fatal(__LINE__, "Failed to initialize video play track: Error %d\n", status);
                GRV4_CHECK(kTavindeviceSequencerSource, vidPlaytrk[i]->AddWidget(fbplay[i]));
                // Played frames enter at the start of the path, so like the decoder they take the
                // whole total.
                GRV4_CHECK(kTavindeviceSequencerSource, vidPlaytrk[i]->SetTrackAdvance(totalDelay));
                GRV4_CHECK(kTavindeviceSequencerSource, vidPlaytrk[i]->SetCaptureMode(false));
                if ((status = seq->AddTrack(vidPlaytrk[i])) < 1)
                    return fatal(__LINE__, "Failed to add video play track: Error %d\n", status);
            }
        }
    }

    // Playback writes timecode and capture reads it, both through tcg and both with the full
    // advance, because timecode belongs to the frame at the source end.
    if (!capture) {
        timecodeWritetrk = new GRV4TimeCodeWriteTrack;
        if ((status = timecodeWritetrk->Initialize(dev)) < 1)
            return fatal(__LINE__, "Failed to initialize timecode burn track: Error %d\n", status);
        GRV4_CHECK(kTavindeviceSequencerSource, timecodeWritetrk->SetTrackAdvance(totalDelay));
        if ((status = timecodeWritetrk->AddWidget(tcg)) < 1)
            return fatal(__LINE__, "Failed to add the timecode burn widget: Error %d\n", status);
        if ((status = seq->AddTrack(timecodeWritetrk)) < 1)
            return fatal(__LINE__, "Failed to add the timecode burn track to the sequencer: Error %d\n", status);
    } else if (captureVideo) {
        timecodeReadtrk = new GRV4TimeCodeReadTrack;
        if ((status = timecodeReadtrk->Initialize(dev)) < 1) {
            // The member is cleared along with the delete so that later code cannot reach a freed
            // track. The same is done below when the sequencer refuses it.
            delete timecodeReadtrk;
            timecodeReadtrk = nullptr;
            return fatal(__LINE__, "Failed to initialize the timecode read track: Error %d\n", status);
        }
        GRV4_CHECK(kTavindeviceSequencerSource, timecodeReadtrk->SetTrackAdvance(totalDelay));
        GRV4_CHECK(kTavindeviceSequencerSource, timecodeReadtrk->AddWidget(tcg));
        if ((status = seq->AddTrack(timecodeReadtrk)) < 1) {
            delete timecodeReadtrk;
            timecodeReadtrk = nullptr;
            return fatal(__LINE__, "Failed to add the timecode read track: Error %d\n", status);
        }
        daxLogOutput(DaxLogInfo, kTavindeviceSequencerSource, __LINE__, "Added the Timecode Read\n");
    }

    if (setup.hasAudio()) {
        // Capture makes two audio tracks on the same buffer: this one fills it and the play track
        // below sends it out again. Playback makes only the play track.
        if (capture) {
            audCapturetrk = new GRV4AudioTrack;
            if ((status = audCapturetrk->Initialize(dev)) < 1)
                return fatal(__LINE__, "Failed to initialize the audio capture track: Error %d\n", status);
            GRV4_CHECK(kTavindeviceSequencerSource, audCapturetrk->AddWidget(audbuf));
            GRV4_CHECK(kTavindeviceSequencerSource, audCapturetrk->SetCaptureMode(true));
            GRV4_CHECK(kTavindeviceSequencerSource, audCapturetrk->SetTrackAdvance(totalDelay));
            // Without a codec or frame buffer the audio is merely passed through, so transfer mode
            // is off while the track itself still runs.
            GRV4_CHECK(kTavindeviceSequencerSource, audCapturetrk->SetTransferMode(captureVideo));
            GRV4_CHECK(kTavindeviceSequencerSource, audCapturetrk->SetSyncTolerance(20000));
            if ((status = seq->AddTrack(audCapturetrk)) < 1)
                return fatal(__LINE__, "Failed to add audio capture track: Error %d\n", status);
        }
        audPlaytrk = new GRV4AudioTrack;
        if ((status = audPlaytrk->Initialize(dev)) < 1)
            return fatal(__LINE__, "Failed to initialize the audio play track: Error %d\n", status);
        GRV4_CHECK(kTavindeviceSequencerSource, audPlaytrk->AddWidget(audbuf));
        GRV4_CHECK(kTavindeviceSequencerSource, audPlaytrk->SetCaptureMode(false));
        // Both modes hold audio back by the video's delay to the output so that sound and picture
        // leave together. With a total of 5 and an output delay of 3, capture works at 5 and play
        // at 2, three steps later. The modes differ in transfer mode: it is off in capture, where
        // the capture track has already filled the buffer, and on in playback.
        if (capture) {
            GRV4_CHECK(
                kTavindeviceSequencerSource, audPlaytrk->SetTrackAdvance(totalDelay - videoSrcToOutDelay));
            GRV4_CHECK(kTavindeviceSequencerSource, audPlaytrk->SetTransferMode(false));
        } else {
            GRV4_CHECK(
                kTavindeviceSequencerSource, audPlaytrk->SetTrackAdvance(totalDelay - videoSrcToOutDelay));
            GRV4_CHECK(kTavindeviceSequencerSource, audPlaytrk->SetTransferMode(true));
        }
        GRV4_CHECK(kTavindeviceSequencerSource, audPlaytrk->SetSyncTolerance(20000));
        if ((status = seq->AddTrack(audPlaytrk)) < 1)
            return fatal(__LINE__, "Failed to add audio play track: Error %d\n", status);
    }

    // Left out only for a capture route in which nothing takes the pictures.
    if (!capture || captureVideo) {
        ancExtractortrk = new GRV4AncExtractorTrack;
        if ((status = ancExtractortrk->Initialize(dev)) < 1)
            return fatal(__LINE__, "Failed to initialize the ancillary extractor track: Error %d\n", status);
        if (!capture) {
            // This track is alone on seqInput, which has no output path to line up with, so it
            // needs no advance.
            GRV4_CHECK(kTavindeviceSequencerSource, ancExtractortrk->SetTrackAdvance(0));
            GRV4_CHECK(kTavindeviceSequencerSource, ancExtractortrk->AddWidget(ancExtractor));
            status = seqInput->AddTrack(ancExtractortrk);
        } else {
            GRV4VideoFormat inputFormat = GRV4_VideoFormat_None;
            videoInputConfig.GetVideoFormat(inputFormat);
            // A 720-line input needs one more step of advance: with a total of 5 the track gets 6,
            // and for other heights it stays at 5.
            const int additionalCameraDelay = GRV4VideoFormatInfo::GetImageHeight(inputFormat) == 720 ? 1 : 0;
            GRV4_CHECK(kTavindeviceSequencerSource,
                ancExtractortrk->SetTrackAdvance(totalDelay + additionalCameraDelay));
            GRV4_CHECK(kTavindeviceSequencerSource, ancExtractortrk->AddWidget(ancExtractor));
            status = seq->AddTrack(ancExtractortrk);
        }
        // Checks the AddTrack result of whichever sequencer was used above.
        if (status < 1)
            return fatal(__LINE__, "Failed to add ancillary extractor track: Error %d\n", status);
        daxLogOutput(DaxLogInfo, kTavindeviceSequencerSource, __LINE__, "Added the Ancillary Extractor\n");
    }

    // The output frame is the clock in capture as well, so the rate comes from the output
    // configuration and not from the input.
    GRV4_CHECK(kTavindeviceSequencerSource, seq->SetClockSource(GRV4_InterruptSource_VideoOutputFrame));
    GRV4_CHECK(kTavindeviceSequencerSource,
        seq->SetClockRate(
            videoOutputConfig.GetVideoFrameRateScale(), videoOutputConfig.GetVideoFrameRateDuration()));
    GRV4_CHECK(kTavindeviceSequencerSource, seq->SetQueueSize(sequencerDepth));
    // Comes after the last track, clock and queue setting for seq, since Prepare works from what
    // has been set up so far.
    if ((status = seq->Prepare()) < 1) {
        daxLogOutput(DaxLogError, kTavindeviceSequencerSource, __LINE__,
            "Failed to prepare sequencer: error %d  depth %d\n", status, sequencerDepth);
        return false;
    }
    // In playback only the input sequencer is started here. seq is left prepared but not running,
    // so starting it is up to the caller's side.
    if (!capture) {
        GRV4_CHECK(
            kTavindeviceSequencerSource, seqInput->SetClockSource(GRV4_InterruptSource_SDIInput1Frame));
        GRV4_CHECK(kTavindeviceSequencerSource, seqInput->SetQueueSize(seqInputDepth));
        if ((status = seqInput->Prepare()) < 1) {
            daxLogOutput(DaxLogError, kTavindeviceSequencerSource, __LINE__,
                "Failed to prepare sequencer: error %d  depth %d\n", status, seqInputDepth);
            return false;
        }
        seqInput->Start();
    } else {
        // Waiting for the input and then the output makes the start fall just after an output
        // frame, the event that clocks seq. The order matters, as the last wait sets the starting
        // point. A failed wait is logged and the start goes ahead, so a missing input signal does
        // not stop the route.
        if (syncStart) {
            if (seqIrq->WaitForInterrupt(GRV4_InterruptSource_SDIInput1Frame, 100) < 1)
                daxLogOutput(DaxLogError, kTavindeviceSequencerSource, __LINE__,
                    "Sequencer sync start wait for sdi input interrupt failed\n");
            if (seqIrq->WaitForInterrupt(GRV4_InterruptSource_VideoOutputFrame, 100) < 1)
                daxLogOutput(DaxLogError, kTavindeviceSequencerSource, __LINE__,
                    "Sequencer sync start wait for sdi output interrupt failed\n");
        }
        seq->Start();
    }

    // From here on a false return comes after seq or seqInput has started, so clean-up after a
    // failure must also cover a running sequencer.
    if (!use4kHDMI)
        return true;
    seqHDMI = new GRV4Sequencer("Sequencer");
    if ((status = seqHDMI->Initialize(dev)) < 1)
        return fatal(__LINE__, "Failed to initialize the 4k hdmi sequencer: Error %d\n", status);
    // Takes over the members used by the converters above. initRoute sets up 4K HDMI only when no
    // converter is active, and that rule must hold or these assignments would replace tracks that
    // seq is still using.
    cvtCapturetrk[0] = new GRV4VideoTrack;
    if ((status = cvtCapturetrk[0]->Initialize(dev)) < 1)
        return fatal(__LINE__, "Failed to initialize hdmi video capture track: Error %d\n", status);
    for (int i = 0; i < 4; ++i)
        GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[0]->AddWidget(fbcapture[i]));
    GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[0]->SetCaptureMode(true));
    // Capture works one step ahead of play, which has advance 0, so a frame is in the buffers
    // before it is sent to HDMI.
    GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[0]->SetTrackAdvance(1));
    GRV4_CHECK(kTavindeviceSequencerSource, cvtCapturetrk[0]->SetTransferMode(false));
    if ((status = seqHDMI->AddTrack(cvtCapturetrk[0])) < 1)
        return fatal(__LINE__, "Failed to add hdmi video capture track: Error %d\n", status);
    cvtPlaytrk = new GRV4VideoTrack;
    if ((status = cvtPlaytrk->Initialize(dev)) < 1)
        return fatal(__LINE__, "Failed to initialize hdmi video play track: Error %d\n", status);
    // Four buffers are captured but two are played, so the counts here are not meant to match as
    // they do for PSF conversion.
    GRV4_CHECK(kTavindeviceSequencerSource, cvtPlaytrk->AddWidget(fbplay[0]));
    GRV4_CHECK(kTavindeviceSequencerSource, cvtPlaytrk->AddWidget(fbplay[1]));
    GRV4_CHECK(kTavindeviceSequencerSource, cvtPlaytrk->SetCaptureMode(false));
    GRV4_CHECK(kTavindeviceSequencerSource, cvtPlaytrk->SetTrackAdvance(0));
    GRV4_CHECK(kTavindeviceSequencerSource, cvtPlaytrk->SetTransferMode(false));
    if ((status = seqHDMI->AddTrack(cvtPlaytrk)) < 1)
        return fatal(__LINE__, "Failed to add hdmi video play track: Error %d\n", status);
    GRV4_CHECK(kTavindeviceSequencerSource, seqHDMI->SetClockSource(GRV4_InterruptSource_VideoOutputFrame));
    GRV4_CHECK(kTavindeviceSequencerSource, seqHDMI->SetQueueSize(hdmiBufferCount));
    // Only this sequencer is set to free run. Like the queue size, the mode is set before Prepare.
    GRV4_CHECK(kTavindeviceSequencerSource, seqHDMI->SetSequencerMode(GRV4_SequencerMode_FreeRun));
    if ((status = seqHDMI->Prepare()) < 1) {
        daxLogOutput(DaxLogError, kTavindeviceSequencerSource, __LINE__,
            "Failed to prepare hdmi sequencer: error %d  depth %d\n", status, int(hdmiBufferCount));
        return false;
    }
    // Started at once in both capture and playback, with no wait for interrupts, because it shares
    // the output frame clock and has no input to line up with.
    seqHDMI->Start();
    return true;
}
