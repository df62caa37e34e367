/*
 * Checks how captured float buffers become the stream's two-channel frames, second channel first,
 * and how silence is recognised. The layouts run through one table, where inputBlock returns the
 * number of frames and writes two values for each.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frames.hpp"

namespace sonvane {
namespace {

using audio::Buffer;

// Describes v as a buffer without copying it, so v must outlive the result. A given values count
// replaces the real size, which lets a test claim fewer floats than the memory holds; a float
// takes 4 bytes.
Buffer buf(std::uint32_t ch, const std::vector<float>& v, std::size_t values = SIZE_MAX) {
  if (values == SIZE_MAX) values = v.size();
  return {ch, static_cast<std::uint32_t>(values * 4), v.data()};
}

TEST(Frames, SilenceCountsNegativeZeroButNotNaN) {
  const std::vector<float> zeros{0.0f, -0.0f, 0.0f};
  const std::vector<float> nan{0.0f, std::numeric_limits<float>::quiet_NaN()};
  const std::vector<float> tiny{0.0f, 1e-30f};
  // Both zeros compare equal to 0 and NaN does not. There is no threshold either: 1e-30 already
  // counts as sound.
  EXPECT_TRUE(allZero(zeros.data(), zeros.size()));
  EXPECT_FALSE(allZero(nan.data(), nan.size()));
  EXPECT_FALSE(allZero(tiny.data(), tiny.size()));
  EXPECT_TRUE(allZero(nullptr, 0));
}

struct InputCase {
  const char* name;
  std::vector<std::vector<float>> data;  // one entry per buffer
  std::vector<std::uint32_t> channels;
  std::vector<bool> nullData;
  std::vector<std::size_t> valueCounts;  // byte count / 4 per buffer (defaults to the data size)
  std::vector<float> expected;
};

TEST(Frames, InputBlockLayouts) {
  const std::vector<InputCase> cases = {
      {"mono interleaved", {{1, 2, 3}}, {1}, {}, {}, {1, 1, 2, 2, 3, 3}},
      {"stereo interleaved: (a, b) -> (b, a)", {{1, 2, 3, 4}}, {2}, {}, {}, {2, 1, 4, 3}},
      {"eight channels keep 1 then 0",
       {{10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23, 24, 25, 26, 27}}, {8}, {}, {}, {11, 10, 21, 20}},
      {"stereo with a ragged tail", {{1, 2, 3, 4, 5}}, {2}, {}, {}, {2, 1, 4, 3}},
      {"channel count above the value count", {{1, 2, 3}}, {4}, {}, {}, {}},
      {"zero channels", {{1, 2}}, {0}, {}, {}, {}},
      {"null data", {{1, 2}}, {2}, {true}, {}, {}},
      {"two mono buffers", {{1, 2, 3}, {7, 8, 9}}, {1, 1}, {}, {}, {7, 1, 8, 2, 9, 3}},
      {"second buffer null", {{1, 2}, {7, 8}}, {1, 1}, {false, true}, {}, {1, 1, 2, 2}},
      {"second buffer shorter", {{1, 2, 3}, {7}}, {1, 1}, {}, {}, {7, 1, 2, 2, 3, 3}},
      {"second buffer empty", {{1, 2}, {}}, {1, 1}, {}, {}, {1, 1, 2, 2}},
      {"third buffer dropped", {{1}, {2}, {3}}, {1, 1, 1}, {}, {}, {2, 1}},
      {"first buffer empty", {{}, {7}}, {1, 1}, {}, {}, {}},
      {"first buffer null", {{1}, {7}}, {1, 1}, {true, false}, {}, {}},
      {"no buffers", {}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Buffer> list;
    for (std::size_t i = 0; i < c.data.size(); ++i) {
      Buffer b = buf(c.channels[i], c.data[i]);
      if (i < c.nullData.size() && c.nullData[i]) b.data = nullptr;
      list.push_back(b);
    }
    std::vector<float> out;
    // The first buffer sets the frame count, and the second supplies the leading value of each
    // frame for as long as it lasts. With {1, 2, 3} and {7} that gives 7 1, then 2 2 and 3 3, the
    // first buffer filling both sides.
    const std::size_t frames = inputBlock(audio::BufferList(list), out);
    ASSERT_EQ(frames * 2, c.expected.size());
    // Only the first frames * 2 values are the result, so anything beyond them is cut before
    // comparing.
    out.resize(frames * 2);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(Frames, ShortSecondBufferIsNeverReadPastItsEnd) {
  // The second buffer claims one value; the memory after it holds a sentinel
  // that must not show up in the output.
  const std::vector<float> first{1, 2, 3, 4};
  const std::vector<float> second{9, -999, -999, -999};
  std::vector<Buffer> list{buf(1, first), buf(1, second, 1)};
  std::vector<float> out;
  ASSERT_EQ(inputBlock(audio::BufferList(list), out), 4u);
  EXPECT_EQ(out, (std::vector<float>{9, 1, 2, 2, 3, 3, 4, 4}));
}

TEST(Frames, InterleavedWithScale) {
  const std::vector<float> x{0.25f, 0.5f, -0.125f, 0.0625f};
  std::vector<float> out;
  // Each pair is swapped and multiplied by 3: (0.25, 0.5) becomes (1.5, 0.75). These values are
  // exact in binary, so plain equality works.
  ASSERT_EQ(interleavedToStream(x.data(), x.size(), 2, 3.0f, out), 2u);
  EXPECT_EQ(out, (std::vector<float>{1.5f, 0.75f, 0.1875f, -0.375f}));
}

}  // namespace
}  // namespace sonvane
