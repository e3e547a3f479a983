// Every input a fuzzer once broke something with is kept under
// tests/fuzz/regressions/<target>/ and replayed here through the same target,
// so the fault cannot come back unnoticed; the fuzzers' seed inputs under
// tests/fuzz/corpus/<target>/ are replayed as well.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "../fuzz/targets.hpp"

namespace tarvelo {
namespace {

TEST(FuzzRegressions, EveryKeptInputRunsCleanThroughItsTarget) {
  const std::filesystem::path root = FUZZ_INPUTS_DIR;
  size_t replayed = 0;
  for (const auto& target : fuzz::targets()) {
    for (const char* kind : {"regressions", "corpus"}) {
      const auto folder = root / kind / target.name;
      if (!std::filesystem::is_directory(folder)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        target.run(input);
        ++replayed;
      }
    }
  }
  // Every target has seeds: nothing replayed means the path is wrong.
  EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace tarvelo
