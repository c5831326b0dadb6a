#pragma once
// The recorder's own texts, shown in its message boxes.

inline constexpr const char* kTextNote = "Note";
inline constexpr const char* kTextErrorCreatingAvi = "Error Creating AVI File";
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
// Why a recording has no sound (VeloraNotice::NoSound).
inline constexpr const char* kTextNoSoundDevice = "No microphone was found.";
inline constexpr const char* kTextSoundNotStarted = "The microphone could not be opened.";
inline constexpr const char* kTextSoundSilent = "The microphone gave no sound for 3 seconds.";
inline constexpr const char* kTextGoesOnWithoutSound = "The recording goes on without sound.";
// The final folder (%1, its name) refused the recording (%2: the system's reason).
inline constexpr const char* kTextNotMoved = "It could not be moved into %1 (%2).";
inline constexpr const char* kTextNameTaken = "a file of that name exists";
// Where a recording that was not saved is (%1).
inline constexpr const char* kTextKeptIn = "The recording is kept in %1.";
// Why a recording cannot start now.
inline constexpr const char* kTextDialogOpen =
    "The recording settings are open. Close them, then start the recording again.";
inline constexpr const char* kTextStillStopping =
    "The last recording is still being stopped. Try again in a moment.";
