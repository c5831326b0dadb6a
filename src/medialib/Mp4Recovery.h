#pragma once
// A fragmented MP4 recording that was never closed (the program was killed,
// the power went) copied, stream by stream, into a complete MP4 file.
#include <QString>

// Copies every packet that can still be read from input into output (replaced). The count of video
// packets copied (0: nothing in input plays; output is then removed), or a negative error code.
long long RemuxUnfinishedMp4(const QString& input, const QString& output);
