// The features read with CPUID agree with what the kernel reports in
// /proc/cpuinfo, an independent reading of the same processor.
#include "zip/cpu_features.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

TEST(CpuFeatures, AgreeWithTheKernelsFlags) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  std::set<std::string> flags;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string w; words >> w;) flags.insert(w);
    break;
  }
  if (flags.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
  const CPU_FEATURES& f = cpu_features();
  EXPECT_EQ(flags.count("sse2") == 1, f.sse2);
  EXPECT_EQ(flags.count("pclmulqdq") == 1, f.pclmul);
  EXPECT_EQ(flags.count("bmi2") == 1, f.bmi2);
  // The kernel lists AVX-512 only when it saves the registers' state.
  EXPECT_EQ(flags.count("avx512f") == 1, f.avx512f);
  EXPECT_EQ(flags.count("avx512f") == 1 && flags.count("vpclmulqdq") == 1, f.vpclmulqdq);
}
