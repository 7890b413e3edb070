// Files read and written as streams through a descriptor already open: standard input and
// output, a pipe, a FIFO or a device, and the regular files the file layer opens. A stream
// has no name to put in place: its writes are final as they are made.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "core/files/file_io.h"

struct stat;

namespace vemor {

// A flag that a signal handler sets to ask the program to end; nullptr where none is kept.
// A read or write that a signal cuts short ends with operation_canceled once it is set,
// and is retried while it is not.
using InterruptFlag = const volatile std::sig_atomic_t*;

// Reads fd to its real end, whatever size it reports; size is what Size() tells (0 when
// unknown). The descriptor is closed with the input when owned.
std::unique_ptr<InputFile> DescriptorInput(int fd, bool owned, std::int64_t size,
                                           InterruptFlag interrupt = nullptr);

// The bytes already read from rest (a head taken for the guess), then the rest of it.
std::unique_ptr<InputFile> PrefixedInput(std::string head, InputFile& rest);

// Writes to fd as the text comes; Commit only reports success. The descriptor is closed
// with the output when owned.
std::unique_ptr<OutputFile> StreamOutput(int fd, bool owned, InterruptFlag interrupt = nullptr);

// The identity of the file open on fd (all zero when it cannot be told), or of a stat.
FileId FileIdOf(int fd);
FileId FileIdOf(const struct stat& st);

// The error in errno, as an error code.
std::error_code LastError();

}  // namespace vemor
