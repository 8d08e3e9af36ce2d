#pragma once

// The worker's confinement: what the zygote keeps of the program that
// started it, and the bounds and rights of each process it forks, which
// that process takes on before it reads its picture. Whatever a picture
// makes a decoder do happens inside that one process: code a picture took
// over can open no file, make no socket, start no thread or process, type
// nothing into a terminal and reach no other process.

namespace vantuo::worker::confinement {

// First thing: the zygote ends with the program that started it (a
// parent-death signal), and when `parent` (the program's process id, 0
// when started by hand) is no longer its parent, the program is already
// gone: false, and the zygote ends at once.
bool followParent(long parent);

// What it keeps of its start: one thread a decoder and one heap arena (the
// address-space bound is spent on pictures), no local time zone, no core
// file, the program's terminal signals ignored, no descriptor but its
// socket and standard streams, standard error on /dev/null unless
// $VANTUO_PICTURE_WORKER_STDERR is set. False when a part of it could not
// be done.
bool settle();

// Waits (a few seconds at most) for the threads its warm-up started (the
// text layout's font set-up, each ending once done) to end: the zygote
// forks from one thread, and a process is confined whole only when it has
// one. False when some still run.
bool singleThreaded();

// Its address space and CPU time over its life (0: none set). False when
// the kernel refused either.
bool bound(unsigned long addressSpace, unsigned long cpuSeconds);

enum class Layers {
    All,
    // Landlock alone, so that a test sees what it takes away on its own.
    LandlockOnly,
};

// Takes its rights away for good: where the kernel has Landlock, every
// right over the file system, TCP, abstract sockets and signals beyond
// itself; then `startThreads` (when given) starts the few threads a decoder
// cannot do without, which inherit that domain; then a seccomp allow-list
// of the calls its decoders make once warmed up, every other call failing
// with EPERM, a new thread or process among them. False when a layer that
// the kernel offers could not be installed or the process has more than
// one thread to begin with (it then decodes nothing); a kernel without
// Landlock leaves seccomp alone.
bool confine(Layers layers = Layers::All, void (*startThreads)() = nullptr);

// The Landlock ABI in force once confined; 0 without Landlock.
int landlockABI();

}  // namespace vantuo::worker::confinement
