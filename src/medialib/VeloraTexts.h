#pragma once
// The recorder's own texts, shown in its message boxes.

inline constexpr const char* kTextNote = "Note";
inline constexpr const char* kTextErrorCreatingAvi = "Error Creating AVI File";
inline constexpr const char* kTextErrorCreatingMp4 = "Error Creating MP4 File";
inline constexpr const char* kTextUseDefaultCompressor =
    "Error recording AVI file using current compressor. Use default compressor ? ";
inline constexpr const char* kTextNoVideoFile = "Unable to open video file.";
inline constexpr const char* kTextNoVideoStream = "Unable to open video stream.";
inline constexpr const char* kTextNoEditableVideo = "Unable to create editable video stream.";
inline constexpr const char* kTextNoAudioStream = "Unable to open audio stream.";
inline constexpr const char* kTextNoEditableAudio = "Unable to create editable audio stream.";
inline constexpr const char* kTextVideoNotVerified = "Unable to verify video stream.";
inline constexpr const char* kTextAudioNotVerified = "Unable to verify audio stream.";
inline constexpr const char* kTextMergeFailed = "Unable to merge audio and video streams (2).";
// A write to disk failed (%1: the system's reason); what was recorded stays
// in the temporary folder (%2).
inline constexpr const char* kTextWriteFailed =
    "The recording was stopped: it could not be written to disk (%1). What was recorded so far "
    "is kept in %2.";
