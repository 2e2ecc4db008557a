// The length an AVI file's headers declare, read from the file itself: GStreamer's AVI reader
// takes the length of a file that was cut off (its index at the end gone) from the frames it
// finds, so that a copy broken off would pass for a whole recording. Any thread.
#pragma once

#include <string>

// The seconds of video the file's headers declare: the video stream's frames (the extended
// header's count in a file of more than one part) at its rate. 0 for a path that is not a regular
// file, not an AVI, or declares no length.
double AviDeclaredSeconds(const std::string& path);
