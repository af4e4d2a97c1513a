// Video format tables and the picture/transport descriptions of the board driver library.
#pragma once

#include "grv4types.h"

// What the library knows of each video format. All members are static; callers may also use an instance.
class GRV4VideoFormatInfo
{
public:
    static bool IsValidFormat(GRV4VideoFormat format);
    static unsigned GetImageWidth(GRV4VideoFormat format);
    static unsigned GetImageHeight(GRV4VideoFormat format);
    // Scan of the picture: 1 progressive (PsF included), 2/3 interlaced by field order.
    static GRV4VideoScan GetVideoScan(GRV4VideoFormat format);
    // Line structure on the wire; its transport scan tells progressive from segmented frame.
    static GRV4VideoStandard GetVideoStandard(GRV4VideoFormat format);
    static GRV4VideoRate GetFrameRate(GRV4VideoFormat format);
    static unsigned GetVideoRateScale(GRV4VideoRate rate);
    static unsigned GetVideoRateDuration(GRV4VideoRate rate);
    // Video channels (links) a format needs: 4 for the 2160-line rasters, else 1.
    static unsigned GetNumberOfVideoChannels(GRV4VideoFormat format);
    // The 3840/4096 x 2160 twin of a 1920/2048 x 1080 progressive or PsF format (an already quad format
    // gives itself); 0 when there is none.
    static GRV4VideoFormat GetQuadFormat(GRV4VideoFormat format);
    // The HDMI 4K format of a quad format (PsF plays as progressive); 0 for unsupported rates.
    static GRV4VideoFormat Get4KHDMIFormat(GRV4VideoFormat format);
    // The format of one 1920/2048 x 1080 link of a quad format (a single-link format gives itself).
    static GRV4VideoFormat GetLinkFormat(GRV4VideoFormat format);
    // True when a link of this format needs a 3G (2.97 Gb/s) rate: 1080-line progressive above 30 fps.
    static bool IsVideoPixelRate3G(GRV4VideoFormat format);
    // Bytes of one picture of this format in a frame buffer of the pixel format (0 when unknown).
    static unsigned GetPictureSize(GRV4VideoFormat format, GRV4PixelFormat pixelFormat);
    // Bytes of one row in the pixel format.
    static unsigned GetRowBytes(unsigned width, GRV4PixelFormat pixelFormat);
    // The format of a raster, scan (1 progressive, 2/3 interlaced, 4 segmented frame) and rate, or 0.
    static GRV4VideoFormat FindFormat(unsigned width, unsigned height, bool segmented, bool interlaced,
                                      GRV4VideoRate rate);
};

// Transport scan of each standard (1 progressive; 2 interlaced or segmented frame).
class GRV4VideoStandardInfo
{
public:
    static GRV4VideoScan GetTransportScan(GRV4VideoStandard standard);
    static GRV4VideoScan GetVideoScan(GRV4VideoStandard standard) { return GetTransportScan(standard); }
};

// One picture description: format, sampling, colour, depth and video channel. Copyable value.
class GRV4VideoConfiguration
{
public:
    GRV4VideoConfiguration();
    explicit GRV4VideoConfiguration(GRV4VideoFormat format);
    GRV4VideoConfiguration(const GRV4VideoConfiguration&) = default;
    GRV4VideoConfiguration& operator=(const GRV4VideoConfiguration&) = default;
    virtual ~GRV4VideoConfiguration();

    // Sets the format with the defaults of the library: 4:2:2, Rec. 709, SMPTE range, 16:9, 10 bits,
    // channel 1 (RGB 4:4:4 is kept when the configuration already was RGB).
    virtual int SetDefaultFormat(GRV4VideoFormat format);
    virtual int SetVideoFormat(GRV4VideoFormat format);
    virtual int GetVideoFormat(GRV4VideoFormat& format) const;
    virtual int SetVideoSampling(GRV4VideoSampling sampling);
    virtual int GetVideoSampling(GRV4VideoSampling& sampling) const;
    virtual int SetVideoColorSpace(GRV4VideoColorSpace colorSpace);
    virtual int GetVideoColorSpace(GRV4VideoColorSpace& colorSpace) const;
    virtual int SetVideoColorRange(GRV4VideoColorRange range);
    virtual int GetVideoColorRange(GRV4VideoColorRange& range) const;
    virtual int SetVideoAspectRatio(int aspectRatio);
    virtual int GetVideoAspectRatio(GRV4VideoAspectRatio& aspectRatio) const;
    virtual int GetVideoAspectRatio(int& aspectRatio) const;
    virtual int SetVideoBitDepth(GRV4VideoBitDepth depth);
    virtual int GetVideoBitDepth(GRV4VideoBitDepth& depth) const;
    virtual int SetVideoChannel(int channel);
    virtual int GetVideoChannel(int& channel) const;
    virtual int GetVideoWidth(unsigned& width) const;
    virtual int GetVideoHeight(unsigned& height) const;
    virtual int GetPictureWidth(unsigned& width) const { return GetVideoWidth(width); }
    virtual int GetPictureHeight(unsigned& height) const { return GetVideoHeight(height); }
    virtual int GetVideoScan(GRV4VideoScan& scan) const;
    virtual int GetVideoFrameRate(GRV4VideoRate& rate) const;
    virtual int GetNumberOfVideoChannels(unsigned& channels) const;
    virtual unsigned GetVideoFrameRateScale() const;
    virtual unsigned GetVideoFrameRateDuration() const;
    virtual bool IsColorSpaceRGB() const;
    virtual bool IsColorRangeFull() const;

    bool operator==(const GRV4VideoConfiguration& other) const;

protected:
    GRV4VideoFormat _format = GRV4_VideoFormat_None;
    GRV4VideoSampling _sampling = GRV4_VideoSampling_422;
    GRV4VideoColorSpace _colorSpace = GRV4_VideoColorSpace_YUV709;
    GRV4VideoColorRange _colorRange = GRV4_VideoColorRange_SMPTE;
    int _aspectRatio = GRV4_VideoAspectRatio_16x9;
    GRV4VideoBitDepth _bitDepth = GRV4_VideoBitDepth_10;
    int _channel = 1;
};

// A picture on the wire: the configuration it carries and the scan of its standard.
class GRV4VideoTransport
{
public:
    GRV4VideoTransport();
    explicit GRV4VideoTransport(const GRV4VideoConfiguration& config);
    GRV4VideoTransport(const GRV4VideoTransport&) = default;
    GRV4VideoTransport& operator=(const GRV4VideoTransport&) = default;
    virtual ~GRV4VideoTransport();

    virtual int SetVideoConfiguration(const GRV4VideoConfiguration& config);
    virtual int GetVideoConfiguration(GRV4VideoConfiguration& config) const;
    // Transport scan of the configuration's standard (1 progressive, 2 interlaced or PsF).
    virtual int GetVideoScan(GRV4VideoScan& scan) const;
    virtual bool IsVideoPixelRate3G() const;

protected:
    GRV4VideoConfiguration _config;
};

// How a picture travels on SDI links: transport map and link.
class GRV4SDITransport : public GRV4VideoTransport
{
public:
    GRV4SDITransport();
    GRV4SDITransport(const GRV4VideoConfiguration& config, GRV4TransportMap map, GRV4TransportLink link);
    GRV4SDITransport(const GRV4VideoConfiguration& config, int map, int link);
    GRV4SDITransport(const GRV4SDITransport&) = default;
    GRV4SDITransport& operator=(const GRV4SDITransport&) = default;
    ~GRV4SDITransport() override;

    int SetDefaultFormat(GRV4VideoFormat format, GRV4TransportMap map, GRV4TransportLink link);
    int SetDefaultFormat(GRV4VideoFormat format, int map, int link);
    int SetTransportMap(GRV4TransportMap map);
    int SetTransportMap(int map);
    int GetTransportMap(GRV4TransportMap& map) const;
    int GetTransportMap(int& map) const;
    int SetTransportLink(GRV4TransportLink link);
    int GetTransportLink(GRV4TransportLink& link) const;
    bool IsTransportSingleLink() const;
    bool IsTransportDualLink() const;
    bool IsTransport3Ga() const;
    bool IsTransport3Gb() const;

    bool operator==(const GRV4SDITransport& other) const;

private:
    GRV4TransportMap _map = GRV4_TransportMap_Default;
    GRV4TransportLink _link = GRV4_TransportLink_Default;
};

// What an SDI input reports.
struct GRV4SDIInputStatus
{
    GRV4VideoConfiguration videoConfig;
    GRV4SDITransport sdiTransport;
    bool hardwarePresent = false;  // a carrier is on the connector
    bool valid = false;            // locked to a known format
    bool vpidPresent = false;      // the payload identifier (SMPTE 352) is present
    bool vpidValid = false;        // ... and names a known format
};
