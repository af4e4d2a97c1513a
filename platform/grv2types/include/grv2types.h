// Enumerations and the frame size of the board driver, shared by its users.
#pragma once

// Video frame rates of the board.
enum GRV2FrameRate {
    GRV2_FRAMERATE_UNKNOWN = 0,
    GRV2_FRAMERATE_6000 = 1,
    GRV2_FRAMERATE_5994 = 2,
    GRV2_FRAMERATE_3000 = 3,
    GRV2_FRAMERATE_2997 = 4,
    GRV2_FRAMERATE_2500 = 5,
    GRV2_FRAMERATE_2400 = 6,
    GRV2_FRAMERATE_2398 = 7,
    GRV2_FRAMERATE_5000 = 8,
    GRV2_FRAMERATE_4800 = 9,
    GRV2_FRAMERATE_4795 = 10,
    GRV2_FRAMERATE_12000 = 11,
    GRV2_FRAMERATE_11988 = 12,
    GRV2_FRAMERATE_1500 = 13,
    GRV2_FRAMERATE_1498 = 14,
    GRV2_NUM_FRAMERATES
};

// Pixel formats of the board's frame buffers.
enum GRV2FrameBufferFormat {
    GRV2_FBF_10BIT_YCBCR = 0, // v210: three 10-bit samples per little-endian word
    GRV2_FBF_8BIT_YCBCR = 1, // 2vuy: Cb Y Cr Y, 8 bits each
    GRV2_FBF_ARGB = 2, // 8 bits each, alpha first
    GRV2_FBF_RGBA = 3,
    GRV2_FBF_10BIT_RGB = 4,
    GRV2_FBF_8BIT_YCBCR_YUY2 = 5,
    GRV2_FBF_ABGR = 6, // 8 bits each, alpha first
    GRV2_FBF_10BIT_DPX = 7, // 10-bit R, G, B in one big-endian word, two low bits spare
    GRV2_FBF_NUMFRAMEBUFFERFORMATS
};

// A picture size in pixels and lines.
struct SIZE
{
    int width;
    int height;
};
