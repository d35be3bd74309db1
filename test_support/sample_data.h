// test_support/sample_data.h - realistic sample inputs for codec tests and
// benchmarks, generated from a fixed seed (header only, so benchmarks can
// use it without linking the test helpers).
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace kavri_sample {

/// English-like text: words drawn from a small vocabulary with a skewed
/// distribution, sentences and paragraphs, 'len' bytes.
inline std::vector<unsigned char> english_text(std::size_t len, unsigned seed = 1) {
  static const char* const words[] = {
      "the",         "of",         "and",        "to",          "in",          "a",
      "is",          "that",       "for",        "it",          "as",          "was",
      "with",        "be",         "by",         "on",          "not",         "he",
      "this",        "are",        "or",         "his",         "from",        "at",
      "which",       "but",        "have",       "an",          "had",         "they",
      "you",         "were",       "their",      "one",         "all",         "we",
      "can",         "her",        "has",        "there",       "been",        "if",
      "more",        "when",       "will",       "would",       "who",         "so",
      "no",          "time",       "work",       "volunteer",   "computer",    "project",
      "result",      "science",    "network",    "machine",     "between",     "because",
      "through",     "during",     "without",    "another",     "however",     "important",
      "example",     "different",  "following",  "government",  "development", "information",
      "application", "particular", "experience", "everything",  "something",   "understand",
      "especially",  "thousand",   "question",   "children",    "probably",    "together",
      "remember",    "possible",   "archive",    "compression", "window",      "distance",
      "length",      "literal",    "symbol",     "block"};
  constexpr std::size_t nwords = sizeof words / sizeof words[0];
  std::mt19937 rng(seed);
  std::vector<unsigned char> out;
  out.reserve(len + 32);
  bool start = true;
  int in_sentence = 0;
  int in_paragraph = 0;
  while (out.size() < len) {
    // Skewed choice: short common words dominate, as in real text.
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    std::size_t w = static_cast<std::size_t>(u * u * u * static_cast<double>(nwords));
    if (w >= nwords) w = nwords - 1;
    std::string word = words[w];
    if (start) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    out.insert(out.end(), word.begin(), word.end());
    start = false;
    ++in_sentence;
    if (in_sentence > 4 && rng() % 9 == 0) {
      out.push_back(rng() % 5 == 0 ? '?' : '.');
      start = true;
      in_sentence = 0;
      if (++in_paragraph > 5 && rng() % 4 == 0) {
        out.push_back('\n');
        out.push_back('\n');
        in_paragraph = 0;
        continue;
      }
    } else if (rng() % 13 == 0) {
      out.push_back(',');
    }
    out.push_back(' ');
  }
  out.resize(len);
  return out;
}

/// Structured binary: records of a little-endian counter, a slowly varying
/// 32-bit value, a float sample of a smooth signal and a small flag field,
/// 'len' bytes.
inline std::vector<unsigned char> binary_table(std::size_t len, unsigned seed = 2) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> out;
  out.reserve(len + 16);
  std::uint32_t value = 100000;
  for (std::uint32_t i = 0; out.size() < len; ++i) {
    value += rng() % 64;
    const float sample =
        static_cast<float>(i % 360) * 0.25f + static_cast<float>(rng() % 16) * 0.0625f;
    const std::uint16_t flags =
        static_cast<std::uint16_t>((i % 7 == 0 ? 1 : 0) | (rng() % 4 == 0 ? 2 : 0));
    unsigned char rec[14];
    for (int b = 0; b < 4; ++b) rec[b] = static_cast<unsigned char>(i >> (8 * b));
    for (int b = 0; b < 4; ++b) rec[4 + b] = static_cast<unsigned char>(value >> (8 * b));
    std::memcpy(rec + 8, &sample, 4);
    rec[12] = static_cast<unsigned char>(flags);
    rec[13] = static_cast<unsigned char>(flags >> 8);
    out.insert(out.end(), rec, rec + sizeof rec);
  }
  out.resize(len);
  return out;
}

/// Uniformly random bytes (incompressible), 'len' bytes.
inline std::vector<unsigned char> random_bytes(std::size_t len, unsigned seed = 3) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> out(len);
  for (auto& b : out) b = static_cast<unsigned char>(rng() >> 24);
  return out;
}

/// The .cpp and .h files of the given source folders (relative to 'root'),
/// concatenated in name order.
inline std::vector<unsigned char> source_code(const std::string& root,
                                              const std::vector<std::string>& folders) {
  std::vector<unsigned char> out;
  for (const std::string& folder : folders) {
    const std::string dir = root + "/" + folder;
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 4 &&
            (n.compare(n.size() - 4, 4, ".cpp") == 0 || n.compare(n.size() - 2, 2, ".h") == 0)) {
          names.push_back(n);
        }
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      std::ifstream f(dir + "/" + n, std::ios::binary);
      out.insert(out.end(), std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
  }
  return out;
}

}  // namespace kavri_sample
