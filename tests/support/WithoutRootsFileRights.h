#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace vantuo::test {

// The tests run as root, whom file modes do not stop: another user's file
// of mode 0600, or a folder without write permission, is open to them. This
// runs `work` on a thread of its own without root's rights over files
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER): it meets such files
// as any other user does. Capabilities belong to a thread, so the rest of
// the test process keeps them. As another user it simply runs the work.
template <class Work>
void withoutRootsFileRights(Work&& work) {
    std::thread worker([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::geteuid() == 0 && ::syscall(SYS_capget, &header, data) == 0) {
            for (const int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                data[right / 32].effective &= ~(1u << (right % 32));
            ::syscall(SYS_capset, &header, data);
        }
        std::forward<Work>(work)();
    });
    worker.join();
}

}  // namespace vantuo::test
