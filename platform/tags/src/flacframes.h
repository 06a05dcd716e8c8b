// Whether a FLAC file holds its whole stream. TagLib reads only the
// metadata blocks in front of the frames, so a file cut short in its frames
// opens as a whole one. Internal to the tags module.
#pragma once

class CScanFile;

// True when the file is a FLAC stream whose last frame fails its checksum
// or ends before the last sample its stream information counts; false for
// a whole stream, and where the layout cannot be followed (nothing to tell).
bool FlacFramesCutShort(CScanFile& file);
