#pragma once
// Taking every packet an FFmpeg encoder has ready.
#include <functional>

struct AVCodecContext;
struct AVPacket;

// Receives packets from enc into pkt and hands each to write (which may
// change it; it is unreferenced after) until the encoder wants more input
// or has ended. 0, or the first error of the encoder or of write.
int DrainEncoder(AVCodecContext* enc, AVPacket* pkt, const std::function<int(AVPacket*)>& write);
