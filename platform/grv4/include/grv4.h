// The board driver library (libgrv4): everything the video-device plug-in calls.
//
// Names this library chose where its callers leave them open:
// - widget types: GRV4WidgetType (GRV4_WidgetType_SDIInput = 2 ... GRV4_WidgetType_TimeCodeGen = 86);
// - pixel formats: GRV4PixelFormat (1 10-bit YCbCr v210, 2 8-bit YCbCr 2vuy, 5 RGB, 26 raw Bayer);
// - DMA: GRV4DmaIO::Transfer(GRV4_DmaDirection_ToBoard, host buffer, board address, byte count);
// - sequencer: Stop(), Flush() and GetStatus(GRV4SequencerStatus&) (state 8 = running, level, dropped);
// - tracks: FrameReady(0) (the raw video track also FrameReady(); capture tracks answer 2 while a frame
//   waits, play tracks 1 while their queue has room, 0 otherwise), Transfer(record) with the record of
//   the track's kind, GetCurrentTransferBuffer(GRV4TransferBufferRecord&) (words 2 and 3: first and
//   current buffer number), GRV4ProResEncoderTrack::GetNextDataSize, GRV4TimeCodeReadTrack::Transfer/Read;
// - GRV4ProResEncoderWidget::GetMaxFrameSize(unsigned&);
// - format and standard queries: GRV4VideoFormatInfo::GetVideoScan/GetVideoStandard/GetFrameRate/
//   GetVideoRateScale/GetVideoRateDuration, GRV4VideoStandardInfo::GetTransportScan;
// - GRV4SDIInputStatus flags: hardwarePresent, valid, vpidPresent, vpidValid;
// - ancillary packet kinds: GRV4AncillaryData::GRV4AncillaryData_Timecode_ATC (2) and the frame-status
//   kinds 9 and 10, nested in GRV4AncillaryData because the packet classes carry the same names.
//
// - network access: the access-message records, the message transport, DMA buffers and register windows
//   (grv4access.h), the discovery packets (grv4dpacket.h), the board kind and id of GRV4Device.
//
// Behind the classes is a simulated board (grv4sim.h): tests drive its inputs, clock and failures.
#pragma once

#include "grv4access.h"
#include "grv4ancillary.h"
#include "grv4configurations.h"
#include "grv4device.h"
#include "grv4dpacket.h"
#include "grv4sequencer.h"
#include "grv4types.h"
#include "grv4videoconfiguration.h"
#include "grv4widgets.h"
