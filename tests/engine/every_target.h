// Runs a check once on each vector target compiled into the kernels that this processor
// can run, the portable ones among them, so that every copy of a kernel is held to the
// plain loops and not only the one the processor would choose.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/simd/byte_kernels.h"

namespace vemor::test {

template <typename Check>
void OnEveryTarget(const Check& check) {
  int ran = 0;
  for (const std::int64_t target : kernels::CompiledTargets()) {
    kernels::UseOnlyForTest(target);
    if (kernels::TargetInUse() != target) continue;  // the processor lacks it
    SCOPED_TRACE("target " + kernels::TargetName(target));
    check();
    ++ran;
    if (::testing::Test::HasFatalFailure()) break;
  }
  kernels::UseOnlyForTest(0);
  if (!::testing::Test::HasFatalFailure()) {
    EXPECT_GE(ran, 2) << "the portable target and at least one other";
  }
}

}  // namespace vemor::test
