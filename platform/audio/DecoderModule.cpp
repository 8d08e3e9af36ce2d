/*
 * Finds, loads and caches the AAC decoder module, and routes decoder requests to it or to the MP3
 * decoder. decoderAvailable and makeDecoder both go through moduleEntry, which runs the search and
 * dlopen once per process under a once_flag and keeps the entry point or a failure message in one
 * shared Module. After that first attempt, every later call gets the same answer without touching
 * the file system again. MP3 never triggers the load.
 */
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "audio/Decoder.h"
#include "foundation/Log.h"

namespace au::detail {
namespace {

bool isAac(const AudioStreamBasicDescription& f) {
    return f.mFormatID == kAudioFormatMPEG4AAC || f.mFormatID == kAudioFormatMPEG4AAC_HE ||
           f.mFormatID == kAudioFormatMPEG4AAC_HE_V2;
}

// The FFmpeg module, loaded once per process and never unloaded (decoders
// made by it may live until the process ends).
struct Module {
    // Guards load so it runs at most once; a failed load is never retried, even if the file
    // appears later.
    std::once_flag once;
    CreateDecoderFunction create = nullptr;
    std::string path;
    std::string failure;
};

Module& module() {
    static Module m;
    return m;
}

// Next to the running program first (an installed program and its module
// travel together), then the build folder the library was compiled in (test
// and bench programs live in its subfolders). The environment variable, when
// set, names the one folder to search.
std::vector<std::filesystem::path> searchFolders() {
    // A set, non-empty variable replaces every other folder; an empty value is ignored as if
    // unset.
    if (const char* dir = std::getenv(kDecoderModuleDirVariable); dir && *dir) return {dir};
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    // On Linux this link names the running executable; if it cannot be read, that folder is simply
    // left out.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) folders.push_back(self.parent_path());
#ifdef VANTUO_AUDIO_MODULE_BUILD_DIR
    folders.emplace_back(VANTUO_AUDIO_MODULE_BUILD_DIR);
#endif
    return folders;
}

void load(Module& m) {
    std::string tried;
    for (const auto& folder : searchFolders()) {
        const std::filesystem::path file = folder / kDecoderModuleFile;
        std::error_code ec;
        // A missing file only adds its path to the list for the final message, and the search goes
        // on to the next folder.
        if (!std::filesystem::exists(file, ec)) {
            tried += (tried.empty() ? "" : ", ") + file.string();
            continue;
        }
        // RTLD_NOW resolves all of the module's symbols here, so a missing dependency fails at
        // load rather than in the middle of a decode; RTLD_LOCAL keeps its symbols out of the
        // global namespace.
        void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A file that exists but will not load ends the search; later folders are not tried.
        if (!handle) {
            const char* why = ::dlerror();
            m.failure = "cannot load " + file.string() + ": " + (why ? why : "unknown error");
            return;
        }
        auto* create = reinterpret_cast<CreateDecoderFunction>(::dlsym(handle, kDecoderModuleEntry));
        if (!create) {
            m.failure = file.string() + " has no decoder entry";
            ::dlclose(handle);
            return;
        }
        m.create = create;
        m.path = file.string();
        return;
    }
    // Reached only when no folder held the file; with no folders at all, the list in parentheses
    // is empty.
    m.failure = std::string("no AAC decoder module (") + kDecoderModuleFile + "; looked for " + tried + ")";
}

CreateDecoderFunction moduleEntry(std::string* error) {
    Module& m = module();
    // The failure is logged once, by the thread that ran the load; later callers only get the same
    // text in *error.
    std::call_once(m.once, [&] {
        load(m);
        if (!m.create) ns::Log::error("audio", m.failure);
    });
    if (!m.create && error) *error = m.failure;
    return m.create;
}

}  // namespace

OSStatus decoderAvailable(const AudioStreamBasicDescription& format) {
    if (format.mFormatID == kAudioFormatMPEGLayer3) return noErr;
    if (!isAac(format)) return kAudioErrUnsupportedFormat;
    // Passing null means a failed load leaves no message here; the message is only in the log.
    return moduleEntry(nullptr) ? noErr : kAudioErrDecoder;
}

std::unique_ptr<Decoder> makeDecoder(const AudioStreamBasicDescription& format, const std::vector<std::uint8_t>& cookie,
                                     const OutputFormat& out, std::string* error) {
    if (format.mFormatID == kAudioFormatMPEGLayer3) return makeMp3Decoder(out, error);
    if (!isAac(format)) {
        if (error) *error = "no decoder for this format";
        return nullptr;
    }
    const CreateDecoderFunction create = moduleEntry(error);
    if (!create) return nullptr;
    std::unique_ptr<Decoder> decoder(
        create(kDecoderModuleInterface, &format, cookie.empty() ? nullptr : cookie.data(), cookie.size(), &out));
    if (!decoder && error) *error = "FFmpeg could not open the AAC stream";
    return decoder;
}

}  // namespace au::detail
