#pragma once

// The life of a process the zygote forks for one picture: it takes on its
// bounds and gives up its rights, says it is ready, reads its one request
// and picture, answers, and ends.

#include "Confinement.h"
#include "ui/core/PictureWorkerProtocol.h"

namespace vantuo::worker {

namespace pw = ui::picture_worker;

struct ProcessBounds {
    unsigned long addressSpace = pw::kAddressSpace;
    unsigned long cpuSeconds = pw::kLifetimeCPUSeconds;
};

// Everything before the picture: the timer of its CPU allowance made, its
// address space and CPU time bounded, the threads a decoder of `kind`
// cannot do without started (the SVG library's one), and its rights taken
// away. False when a part could not be done (it then decodes nothing).
bool prepareForPicture(pw::Kind kind, const ProcessBounds& bounds,
                       confinement::Layers layers = confinement::Layers::All);

// The rest of its life, once prepared: its ready word, one request and
// picture read from standard input, the answer written back, and its end.
[[noreturn]] void answerOnePicture();

}  // namespace vantuo::worker
