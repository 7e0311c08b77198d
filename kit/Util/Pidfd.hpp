#pragma once

// <sys/pidfd.h> for C++: glibc before 2.37 declares pidfd_open and
// pidfd_send_signal without C linkage, so a C++ program includes it through
// this header.
extern "C" {
#include <sys/pidfd.h>
}
