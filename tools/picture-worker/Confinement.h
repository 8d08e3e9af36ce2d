#pragma once

// The worker's confinement: what it keeps of the program that started it,
// the bounds it lives within, and the rights it gives up before it reads
// the first picture. Whatever a picture makes a decoder do happens inside
// it: code a picture took over can open no file, make no socket, type
// nothing into a terminal and reach no other process.

namespace vantuo::worker::confinement {

// First thing: the worker ends with the program that started it (a
// parent-death signal), and when `parent` (the program's process id, 0
// when started by hand) is no longer its parent, the program is already
// gone: false, and the worker ends at once.
bool followParent(long parent);

// What it keeps of its start: one thread a decoder and one heap arena (the
// address-space bound is spent on pictures), no local time zone, no core
// file, the program's terminal signals ignored, no descriptor but its
// socket and standard streams, standard error on /dev/null unless
// $VANTUO_PICTURE_WORKER_STDERR is set. False when a part of it could not
// be done.
bool settle();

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
// itself; then a seccomp allow-list of the calls its decoders make once
// warmed up, every other call failing with EPERM. False when a layer that
// the kernel offers could not be installed (the worker then decodes
// nothing); a kernel without Landlock leaves seccomp alone.
bool confine(Layers layers = Layers::All);

// The Landlock ABI in force once confined; 0 without Landlock.
int landlockABI();

}  // namespace vantuo::worker::confinement
