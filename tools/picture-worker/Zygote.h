#pragma once

// The zygote: the worker's lasting part, which the program starts once it
// has pictures to decode. It has loaded every decoder, font and
// configuration (its warm-up), never reads a byte of a picture, and forks a
// process for each picture the program asks for: fork copies the warmed-up
// memory, so a decoding process starts in about a millisecond with nothing
// to load, confines itself, decodes its one picture and ends. What code a
// picture takes over then holds is that one process, for that one picture.
//
// The zygote itself stays single-threaded (fork copies only the calling
// thread: a thread pool started here would exist in no child, and a child
// that waited on it would wait forever).

#include "ui/core/PictureWorkerProtocol.h"

namespace vantuo::worker::zygote {

namespace pw = ui::picture_worker;

// What a forked process does: its socket to the program is its standard
// input, it is a child of the zygote that ends with it, and it holds no
// other descriptor of the zygote's. Never returns (it ends the process with
// _exit, so that nothing of the zygote's runs at its exit).
using ChildBody = void (*)(pw::Kind kind);

// Serves the program on `control` (the zygote's datagram socket): says it
// is ready, forks a process running `body` for each ForkRequest, tells the
// program each one's pid and, once reaped, how it ended. Returns the exit
// status once the socket closes, a request is none (kBadRequest), or
// `restSeconds` (0: no rest) pass with no process running and no request.
int serve(int control, unsigned restSeconds, ChildBody body);

}  // namespace vantuo::worker::zygote
