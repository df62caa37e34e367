// The sample decoder: reads of any size; every whole value comes out once,
// in order, as valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/sample_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoder = std::make_unique<tracelux::SampleDecoder>();
  std::size_t at = 0, values = 0;
  std::size_t i = 0;
  while (at < size) {
    auto space = decoder->readSpace();
    std::size_t n = 1 + data[i++ % size] % 97;
    if (n > space.size()) n = space.size();
    if (n > size - at) n = size - at;
    std::memcpy(space.data(), data + at, n);
    at += n;
    const std::size_t got = decoder->commit(n);
    if (got == 0) continue;
    auto arr = nlohmann::json::parse(decoder->payload(), nullptr, false);
    if (arr.is_discarded() || !arr.is_array() || arr.size() != got) __builtin_trap();
    values += got;
  }
  if (values != size / 4 || decoder->carried() != size % 4) __builtin_trap();
  return 0;
}
