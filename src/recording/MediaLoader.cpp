#include "recording/MediaLoader.h"

#include "recording/MediaLibrary.h"

#include <QDebug>

#include <atomic>
#include <mutex>

#include <dlfcn.h>

namespace pavix {
namespace {

std::mutex g_loadLock;
std::atomic<IMediaLibrary*> g_library{nullptr};

QString LastDlError() {
    const char* why = ::dlerror();
    return why ? QString::fromLocal8Bit(why) : QStringLiteral("unknown error");
}

} // namespace

IMediaLibrary* LoadMediaLibrary(QString* error) {
    std::lock_guard lock(g_loadLock);
    if (IMediaLibrary* loaded = g_library.load())
        return loaded;
    const auto fail = [error](const QString& why) -> IMediaLibrary* {
        qWarning("pavix: the media library cannot be loaded: %s", qUtf8Printable(why));
        if (error)
            *error = why;
        return nullptr;
    };
    // Found through the program's RUNPATH, beside the other private
    // libraries; never closed, as the recorder's threads may outlive its owner.
    void* handle = ::dlopen(kMediaLibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail(LastDlError());
    auto* entry =
        reinterpret_cast<decltype(&pavix_media_library)>(::dlsym(handle, kMediaLibraryEntry));
    if (!entry)
        return fail(LastDlError());
    IMediaLibrary* library = entry();
    if (!library)
        return fail(QStringLiteral("%1 gave no recorder").arg(QLatin1String(kMediaLibraryFile)));
    g_library.store(library);
    return library;
}

IMediaLibrary* LoadedMediaLibrary() {
    return g_library.load();
}

} // namespace pavix
