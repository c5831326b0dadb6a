#pragma once
// Velora, the media library: the screen recorder CVncCapture. It mirrors the
// X screen into a frame buffer, records frames into a temporary AVI file (with
// microphone sound into a WAV file beside it) and merges both into the final
// AVI file when the recording stops.
#include <QString>

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#define VELORA_API __attribute__((visibility("default")))

class CAviWriter;
class QWidget;
class CSoundIn;
struct CaptureSettings;
struct FrameSlot;
class IMirrorEngine;
struct MergeJob;
struct RecorderShared;
struct RecorderThreads;

// What became of a recording, told to the user without asking anything.
struct VeloraNotice {
    enum class Kind {
        Saved,    // file: the final file
        NotSaved, // file: where what was recorded is kept; why: what went wrong
        NoSound,  // the recording goes on without sound; why: the reason
    };
    Kind kind = Kind::Saved;
    QString file;
    QString why;
};

// The "window" that hears about recordings; the program implements it over Qt.
class VELORA_API IVeloraTarget {
  public:
    virtual ~IVeloraTarget() = default;
    // Queued: returns at once, handled later on the owner's thread.
    virtual void PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // A message box on the owner's thread, never waited for: done (if set)
    // gets the answer (IDOK, IDYES, IDNO...) later. style takes pavix MB_*
    // bits. No caller ever waits on the owner's thread for the user.
    virtual void ShowMessageBox(const QString& text, const QString& caption, unsigned style,
                                std::function<void(int answer)> done) = 0;
    // From any thread, returning at once. By default a failure or a missing
    // sound is shown in a "Note" box and a saved recording is not mentioned.
    virtual void Tell(const VeloraNotice& notice);
};

// The 40-byte header at the start of the frame memory (a packed DIB).
#pragma pack(push, 1)
struct VeloraBitmapHeader {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight; // positive: rows stored bottom row first
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(VeloraBitmapHeader) == 40);

class VELORA_API CVncCapture {
  public:
    // Completion message values (wParam, lParam) posted with UM_KELO_CAPTURE_REG_MSG.
    enum : int { kCaptureEnded = 1, kCaptureRestartDefault = 2 };
    enum : int { kStateIdle = 0, kStateRecording = 1, kStateStopRequested = 2 };

    // The message number registered under "KELO_CAPTURE_REG_MSG_STRING".
    static const unsigned UM_KELO_CAPTURE_REG_MSG;

    // notify hears about every recording and shows the recorder's boxes; it
    // must outlive the recorder. The destructor ends the recording thread,
    // then waits for running merges at most SetExitMergeWait milliseconds; a
    // merge still running then is abandoned: its half-written output goes,
    // its inputs stay in the temporary folder for RecoverLeftovers.
    explicit CVncCapture(IVeloraTarget* notify);
    // Records from the given engine instead of the X screen (tests, tools).
    CVncCapture(IVeloraTarget* notify, std::unique_ptr<IMirrorEngine> engine);
    virtual ~CVncCapture();
    CVncCapture(const CVncCapture&) = delete;
    CVncCapture& operator=(const CVncCapture&) = delete;

    // Driver set-up: the capture engine is "installed" when the X server can be mirrored.
    static int IsDriverInstalled();
    static int InstallDriver(const QString& folder, int seconds);

    // Sound with the next recordings; ignored while one runs or a dialog is open.
    void EnableAudioRecord(int on);
    // Folders for the temporary files and for the final AVI files; created
    // when missing. FALSE (old folder kept) when one cannot be made.
    int SetTempDir(const QString& folder);
    int SetFinalDir(const QString& folder);
    // Starts the engine and a recording thread; FALSE while a recording or a
    // stop is in progress, a dialog is open, or the screen cannot be mirrored.
    int StartCapture();
    // Why the last StartCapture returned FALSE, in the user's words; empty
    // when the screen could not be mirrored (the engine tells its own).
    QString StartRefusal();
    // Ends the recording (blocking, without running this thread's events,
    // while the recording thread winds down) and turns it into finalName, or
    // a date-and-time name when empty.
    // An existing file of that name is never replaced: the recording then
    // keeps its temporary name.
    void StopCapture(const QString& finalName = QString());
    // StopCapture for the program's exit, waiting at most ms for the
    // recording thread. FALSE when it still runs then: the recorder says so
    // in the log, stops reporting to its target, and must not be destroyed
    // (the thread still uses it).
    int StopCaptureWithin(int ms);
    int IsCapturing();
    void SetExitMergeWait(int ms) { m_nExitMergeWaitMs = ms; }

    // Recordings a crash or an abandoned merge left in tempDir, turned into
    // final files in finalDir named after the time they were recorded (the
    // pair merged when there is sound). Half-written merge outputs are
    // removed; a recording that cannot be read stays where it is. Returns
    // the final names made.
    static QStringList RecoverLeftovers(const QString& tempDir, const QString& finalDir);

    // Settings file and option dialogs.
    int LoadSettings(const QString& path);
    int SaveSettings(const QString& path);
    // The option dialogs, opened without waiting: what the user accepts
    // becomes the settings of the next recording, then done (if set) hears
    // whether it was accepted. Not opened (done hears false at once) while a
    // recording runs or another of them is open.
    void OpenAudioOptions(QWidget* parent = nullptr, std::function<void(bool)> done = {});
    void OpenVideoOptions(QWidget* parent = nullptr, std::function<void(bool)> done = {});
    void OpenCaptureArea(QWidget* parent = nullptr, std::function<void(bool)> done = {});
    void SetAudioOptions() { OpenAudioOptions(); }
    void SetVideoOptions() { OpenVideoOptions(); }
    void SetCaptureArea() { OpenCaptureArea(); }

    // Frame capture. The frame memory is a packed bottom-up 24-bit DIB.
    const VeloraBitmapHeader* CaptureScreenFrame();
    // The watermark is the 24-bit BMP resource ":/velora/bitmaps/<id>.bmp".
    void SetWaterMerk(unsigned id);
    // 0 written, -1 no name, -2 the file cannot be created, -3 no frame.
    // Never waits for the desktop: in a Wayland session whose screen is not
    // shared now (no recording runs) it is -3 at once.
    int CapturePicture(const QString& file);
    // The same, answered later: in a Wayland session the desktop may first
    // ask the user to share the screen. done hears the result, and for -3
    // why when the desktop said, on the program's main thread (never inside
    // this call); not at all when the recorder goes first.
    void CapturePicture(const QString& file,
                        std::function<void(int result, const QString& why)> done);
    void MergeVideoAndAudio(const QString& finalName, int unused = 0);

    // Read-only views for the program and tests (the settings while idle:
    // a recording may adjust the compressor and the capture size).
    const CaptureSettings& Settings() const { return *m_pSettings; }
    int GetState() const { return m_nState.load(); }
    int GetMergeCount();
    QString GetLastTempAviName();
    QString GetLastWavName();
    QString GetLastFinalName();

  protected:
    // What TakeFrame did: a picture in the slot, nothing new since the last
    // one, no frame buffer (the screen went), or a conversion error (AVERROR).
    struct FrameTake {
        enum class Kind { Taken, Unchanged, NoFrame, Failed } kind;
        int error = 0;
    };

    bool StartEngine();
    void StopEngine();
    bool AllocBitmapMem(int width, int height);
    void FreeBitmapMem();
    void SETPIXELS_NOCONV(std::uint8_t* bits);
    QString GetTempAviFileName();
    QString GetFinalAviFileName();
    QString ResolvedTempFolder();
    // The frame loop into file until a stop; false when nothing could be
    // recorded (no picture of the screen), the file then holds nothing.
    bool RecordVideo(const QString& file, std::stop_token stop);
    void CheckCompressor();
    // Refreshes the mirror and converts the capture area into slot, unless
    // nothing changed since generation (and always is false); generation is
    // updated when a picture is taken.
    FrameTake TakeFrame(CAviWriter& writer, FrameSlot& slot, bool always,
                        std::uint64_t& generation);
    // Settings changes made by the recorder itself (compressor, capture size).
    CaptureSettings& MutableSettings() { return *m_pSettings; }
    // The sound side of a recording; tests put their own in its place.
    virtual bool HasSoundInput();
    virtual CSoundIn* CreateSoundRecorder();

  private:
    void RecordAVIThread(std::stop_token stop);
    static void MergeAVIThread(std::shared_ptr<RecorderShared> shared, MergeJob job);
    // Asks the recording thread to stop and waits, without events, until it
    // has ended or until ms have passed (negative: no limit); false then.
    bool EndRecordingThread(int ms);
    void WaitForMerges();
    void PostCompletion(int wParam, int lParam);
    void ShowFailureAfterRecording(int result);
    // Ends the sound of a running recording (its file goes) and tells why.
    void DropSound(const QString& file, const char* why);
    void Notify(const QString& text, unsigned style, std::function<void(int)> done = {});
    template <typename Dialog>
    void OpenOptionDialog(QWidget* parent, std::function<void(bool)> done);

    std::atomic<int> m_nState{kStateIdle};
    std::unique_ptr<IMirrorEngine> m_pDriver;
    int m_nBitsPerPixel = 24;
    int m_nMirrorWidth = 0;
    int m_nMirrorHeight = 0;
    std::vector<std::uint8_t> m_FrameMemory; // header + pixels; empty when not allocated
    std::vector<std::uint8_t> m_Watermark;   // a 24-bit bottom-up DIB, empty for none
    QString m_strTempAviName;
    CSoundIn* m_pSoundIn = nullptr;
    QString m_strWavName;
    int m_nSyncMode = 2;
    int m_nSyncDelay = 100;
    bool m_bMerged = true;
    QString m_strFinalName;
    std::unique_ptr<CaptureSettings> m_pSettings;
    bool m_bDialogOpen = false;
    bool m_bEngineStarted = false;
    // A recording without sound for want of a device is told once.
    std::atomic<bool> m_bToldNoSoundDevice{false};
    QString m_strTempDir;
    QString m_strFinalDir;
    QString m_strStartRefusal;
    std::recursive_mutex m_Lock;
    // One reader of the frame buffer at a time (a picture may be taken while
    // a recording runs).
    std::mutex m_FrameLock;
    // What merge threads and late box answers share with us (the notify
    // target among it); they outlive the recorder when a merge is abandoned
    // at exit.
    std::shared_ptr<RecorderShared> m_pShared;
    // The recording thread and the merge threads, each joined by us.
    std::unique_ptr<RecorderThreads> m_pThreads;
    int m_nExitMergeWaitMs = 5000;
};
