#pragma once
// Two live models hold the very same traces, bit for bit.
#include "FrameBytes.h"
#include "display/LiveModel.h"

#include <gtest/gtest.h>

namespace wmx::test {

inline void expectSameTraces(const LiveModel& a, const LiveModel& b)
{
    for (int k = 0; k < kChannels; ++k) {
        ASSERT_EQ(a.trace(k).size(), b.trace(k).size()) << "channel " << k + 1;
        for (std::size_t i = 0; i < a.trace(k).size(); ++i)
            ASSERT_EQ(bits(a.trace(k).at(i)), bits(b.trace(k).at(i))) << "channel " << k + 1 << " point " << i;
    }
}

}  // namespace wmx::test
