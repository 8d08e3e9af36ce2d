#pragma once

#include <filesystem>

namespace ui::picture_worker::processes {

// Starts `program` as the picture zygote with `socket` as its standard
// input; 0, or posix_spawn's error. It starts in a session and process
// group of its own (no controlling terminal, and the terminal's Ctrl-C,
// meant for the program, which ends it itself, never looks like a
// picture's fault), with the default signal mask and actions, standard
// output and error on /dev/null (standard error kept with
// $VANTUO_PICTURE_WORKER_STDERR), no other descriptor of the program's, of
// the program's environment only the variables a worker needs (none of the
// home, the display, the program's settings or keys), and the program's
// process id, so that it ends with the program. Its group is ended on the
// program's every way out (endAll).
//
// The kernel takes for the zygote's parent the thread that starts it, and
// a zygote ends with its parent: call this only from a thread that lasts
// as long as the program.
int spawnZygote(const std::filesystem::path& program, int socket, unsigned restSeconds, int& pid);

// Ends the process group that `group` leads (a zygote and every process
// it forked) and reaps its leader.
void endGroup(int group);

// Ends a process the program did not start itself (one a zygote forked):
// through its pidfd, which no reuse of its pid can mislead, where there is
// one.
void endProcess(int pid, int pidfd);

// Whether the program is on its way out: no process starts after.
bool ending();

// The program's way out: every group it started is ended, and none starts
// after. Run at exit, at quick_exit (the window's way out) and on
// std::terminate as soon as a zygote was started; a process that ignores
// the end of its socket, or never asked to end with the program, goes
// too.
void endAll() noexcept;

}  // namespace ui::picture_worker::processes
