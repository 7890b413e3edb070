// Starting the command line's threads where the system may refuse some.
#pragma once

#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace vemor::cli {

// Starts up to count threads running f: as many as the system lets start, none where it
// lets none (the caller then does the work itself).
template <class F>
void StartThreads(std::vector<std::jthread>& threads, std::size_t count, const F& f) {
  try {
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(f);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace vemor::cli
