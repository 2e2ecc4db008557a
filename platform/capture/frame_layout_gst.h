// The row layout of a raw video buffer. A buffer carries it in a GstVideoMeta, or else it follows
// the caps, whose default rows GStreamer pads to a multiple of 4 bytes. Muxers and demuxers store
// raw frames as they came, and many writers pack 24-bit rows tight: a buffer without a meta of
// exactly width × 3 × height bytes of a 24-bit packed format (BGR, RGB) holds tight rows, whatever
// the caps' default stride says. Any thread.
#pragma once

#include "platform/capture/gst_include.h"

// Sets `info` (made from the buffer's caps) to the layout `buffer` really has: its video meta's,
// tight rows as above, or the caps' default. False when the buffer fits none of them (too small,
// or too large).
bool LayoutOfBuffer(GstBuffer* buffer, GstVideoInfo& info);

// Puts a probe on `pad` (a converter's sink pad) that gives every tightly packed buffer without a
// meta a video meta saying so, so that the elements after it map its rows right.
void AddTightRowsProbe(GstPad* pad);
